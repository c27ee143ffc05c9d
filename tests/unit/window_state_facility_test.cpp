/*
 * Runs the window state facility against a fake window and real files in a temporary folder. A
 * test prepares the window's fields, then start_with writes a saved record, loads it and hands
 * over the window. The window's log then shows which requests the restore made, and in what order.
 * Later changes reach the facility through the handlers it subscribed, or only when save_all
 * queries the window again, and the tests use both ways to tell events from queries. Results are
 * read from the records in memory or from the file.
 */
#include "window_state/window_state_facility.h"

#include "base/log.h"
#include "base/task_runtime.h"
#include "config/configuration.h"
#include "lifecycle/application.h"
#include "platform/posix/posix_platform.h"
#include "support/test_facilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::MonitorArea;
using platform::PhysicalPosition;
using platform::PhysicalSize;

// A window that keeps its state in fields, logs every request made of it,
// and sends its events the moment a request changes something.
class FakeWindow final : public platform::TrackedWindow {
 public:
  // Centred on the one monitor below: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
  PhysicalSize size{1280, 720};
  // Empty stands for a window system that tells no positions. The query then succeeds with no
  // value, which differs from the error of an unrealized window.
  std::optional<PhysicalPosition> position = PhysicalPosition{320, 180};
  bool maximized = false;
  bool minimized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool open = true;
  // An unrealized window has no place yet; showing it realizes it.
  bool realized = true;
  // Place and size of the monitor, then place and size of its work area, which here is the whole
  // monitor.
  std::vector<MonitorArea> monitor_areas = {{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}}};
  // The request or query that fails, by its name in the log.
  std::string failing;
  // Holds requests that succeeded, in order. Queries are not logged, and neither is the request
  // that fails.
  std::vector<std::string> log;

  std::string window_label = "main";
  // Runs when the window is shown, as the shell's own events would.
  std::function<void()> on_show;

  std::string_view label() const override { return window_label; }
  bool is_open() const override { return open; }

  Result<PhysicalSize> inner_size() const override { return query("inner_size", size); }
  Result<std::optional<PhysicalPosition>> outer_position() const override {
    if (!realized) return Error("the window is not realized");
    return query("outer_position", position);
  }
  Result<bool> is_maximized() const override { return query("is_maximized", maximized); }
  Result<bool> is_minimized() const override { return query("is_minimized", minimized); }
  Result<bool> is_visible() const override { return query("is_visible", visible); }
  Result<bool> is_decorated() const override { return query("is_decorated", decorated); }
  Result<bool> is_fullscreen() const override { return query("is_fullscreen", fullscreen); }
  Result<std::vector<MonitorArea>> monitors() const override {
    return query("monitors", monitor_areas);
  }

  Result<void> set_decorations(platform::Decorations value) override {
    // Set first, because the text of the log line is taken from the new value.
    decorated = value == platform::Decorations::Shown;
    return request(decorated ? "decorations shown" : "decorations hidden");
  }
  Result<void> set_outer_position(PhysicalPosition value) override {
    // Logged before the check for positions, so a test can see the request even when it has no
    // effect. A failing request returns here, with the window unchanged and no event sent.
    TRY_VOID(request("position " + std::to_string(value.x) + "," + std::to_string(value.y)));
    // Without positions (Wayland) the request does nothing.
    if (!position) return ok();
    position = value;
    // The handler is empty until subscribe is called, and a restore may move the window before
    // that.
    if (events.moved) events.moved(value);
    return ok();
  }
  Result<void> set_inner_size(PhysicalSize value) override {
    TRY_VOID(request("size " + std::to_string(value.width) + "x" + std::to_string(value.height)));
    size = value;
    if (events.resized) events.resized(value);
    return ok();
  }
  Result<void> maximize() override {
    TRY_VOID(request("maximize"));
    // Only the flag changes: no event is sent and the size stays. Tests that need those effects
    // bring them about themselves.
    maximized = true;
    return ok();
  }
  Result<void> set_full_screen(platform::FullScreen value) override {
    fullscreen = value == platform::FullScreen::On;
    return request(fullscreen ? "fullscreen on" : "fullscreen off");
  }
  Result<void> show() override {
    visible = true;
    realized = true;
    TRY_VOID(request("show"));
    // Runs after the log entry and before show() returns, so what it does happens in the middle of
    // the restore.
    if (on_show) on_show();
    return ok();
  }
  Result<void> focus() override { return request("focus"); }
  // Replaces the earlier handlers, so a window handed over twice does not report an event twice.
  void subscribe(platform::WindowGeometryEvents subscribed) override { events = subscribed; }

  // What the user does: each changes the window, then the shell reports it.
  void user_moves_to(PhysicalPosition value) {
    // The field changes before the event goes out, so a handler that queries the window finds the
    // new state.
    position = value;
    events.moved(value);
  }
  void user_resizes_to(PhysicalSize value) {
    size = value;
    events.resized(value);
  }
  // What a window manager does when it maximizes: the state first, then
  // the frame moved to each of `steps` in turn.
  void window_manager_maximizes(std::initializer_list<PhysicalPosition> steps) {
    maximized = true;
    for (const PhysicalPosition step : steps) user_moves_to(step);
  }
  void user_closes() {
    // The handler runs while the window is still visible, and its record then says so.
    events.close_requested();
    visible = false;  // The close handler hides the window.
  }

  // The user_ methods call these without a check, so window_created must have subscribed first. An
  // empty std::function throws when called.
  platform::WindowGeometryEvents events;

 private:
  template <typename T>
  Result<T> query(const std::string& call, T value) const {
    // A query fails by its bare name, such as "is_visible".
    if (failing == call) return Error(call + " failed");
    return value;
  }
  Result<void> request(const std::string& call) {
    // A request is matched by its whole log line, numbers included, such as "size 800x600".
    if (failing == call) return Error(call + " failed");
    log.push_back(call);
    return ok();
  }
};

class WindowState : public testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, since mkdtemp writes the final name into it.
    char pattern[] = "/tmp/velmora-window-state-XXXXXX";
    folder_ = mkdtemp(pattern);
    // Only named here, not created. Without a saved record, save_all meets a missing folder and
    // has to make it.
    config_folder_ = folder_ + "/config/com.example.velmora";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Starts the facility with `record` saved for "main", as the previous run
  // left it, then creates the window.
  void start_with(const std::optional<WindowStateRecord>& record) {
    if (record) {
      fs::create_directories(config_folder_);
      // The stream is a temporary, closed at the end of this statement, so the text is in the file
      // before load reads it.
      std::ofstream(state_file()) << serialize_window_state({{"main", *record}});
    }
    // Loading comes first, because window_created looks for a record under the window's label.
    facility_.load(state_file());
    facility_.window_created(window_);
  }

  [[nodiscard]] std::string state_file() const { return config_folder_ + "/.window-state.json"; }
  // The record in memory, while saved_record() reads the file again. Both throw, and so fail the
  // test, when "main" is missing.
  [[nodiscard]] WindowStateRecord main_record() const { return facility_.records().at("main"); }
  [[nodiscard]] WindowStateRecord saved_record() const {
    return read_window_state_file(state_file()).at("main");
  }

  std::string folder_;
  std::string config_folder_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  WindowStateFacility facility_{posix::make_folders(), posix::make_file_replacer()};
};

using Log = std::vector<std::string>;

TEST_F(WindowState, FirstStartKeepsTheWindowAsBuiltAndRecordsIt) {
  start_with(std::nullopt);
  EXPECT_EQ(window_->log, (Log{"show", "focus"}));
  // The fields are width, height, x, y, prev_x, prev_y, then maximized, visible, decorated and
  // fullscreen.
  EXPECT_EQ(main_record(),
            (WindowStateRecord{1280, 720, 320, 180, 0, 0, false, false, true, false}))
      << "visible is read before the window is shown";

  // Saving queries the window once more, so `visible` is true now that it has been shown.
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(),
            (WindowStateRecord{1280, 720, 320, 180, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, FirstStartOfAWindowNotYetOnTheScreenRecordsItOnceShown) {
  // The position query fails until the window is shown, so the record can only be made afterwards.
  // That is why `visible` is already true below, unlike in the test above.
  window_->realized = false;
  start_with(std::nullopt);
  EXPECT_EQ(window_->log, (Log{"show", "focus"}));
  EXPECT_EQ(main_record(),
            (WindowStateRecord{1280, 720, 320, 180, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, ADefaultRecordCountsAsNoRecord) {
  // The log must hold no size or position request: nothing of the default record is applied to the
  // window.
  start_with(WindowStateRecord{});
  EXPECT_EQ(window_->log, (Log{"show", "focus"}));
  EXPECT_EQ(main_record().width, 1280u);
  EXPECT_EQ(main_record().x, 320);
}

TEST_F(WindowState, RestoresARecordInOrder) {
  start_with(WindowStateRecord{800, 600, 100, 50, 7, 8, false, true, false, true});
  // Decorations, place, size and full screen are set while the window is still hidden, so it
  // appears in its final form. "maximize" is missing because the record is not maximized.
  EXPECT_EQ(window_->log, (Log{"decorations hidden", "position 100,50", "size 800x600",
                               "fullscreen on", "show", "focus"}));
  EXPECT_EQ(main_record(), (WindowStateRecord{800, 600, 100, 50, 7, 8, false, true, false, true}));
}

TEST_F(WindowState, EventsCausedByARestoreDoNotChangeTheRecordBeingApplied) {
  const WindowStateRecord saved{800, 600, 100, 50, 7, 8, false, true, true, false};
  start_with(saved);
  // Created again while its event handlers are in place: the fake reports
  // the restore's own moves and resizes while the restore runs.
  window_->size = {1280, 720};
  facility_.window_created(window_);
  EXPECT_EQ(main_record(), saved);
  // An event after the restore has to count again. A guard left on would keep the width at 800.
  window_->user_resizes_to({900, 500});
  EXPECT_EQ(main_record().width, 900u) << "the guard is free again afterwards";
}

TEST_F(WindowState, AMaximizedWindowGoesBackToWhereItWasBeforeMaximizing) {
  start_with(WindowStateRecord{1000, 700, 0, 0, 240, 130, true, true, true, false});
  // The position asked for is prev_x, prev_y, not x, y, which hold the maximized place 0,0. Place
  // and size come before "maximize", so they are what the window returns to when it is
  // un-maximized.
  EXPECT_EQ(window_->log, (Log{"decorations shown", "position 240,130", "size 1000x700", "maximize",
                               "fullscreen off", "show", "focus"}));
}

TEST_F(WindowState, AMaximizedRestoreKeepsThePlaceBeforeMaximizingThroughItsOwnLateEvents) {
  const WindowStateRecord saved{1000, 700, 0, 0, 240, 130, true, true, true, false};
  start_with(saved);
  // The window shell reports the restore's outcome once the window is on
  // the screen, after the restore has returned.
  window_->maximized = true;
  // Copying the record's old x, y to prev_x, prev_y at this event would replace 240,130 by 0,0 and
  // lose the place to go back to.
  window_->user_moves_to({0, 0});
  window_->user_resizes_to({1920, 1050});
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(), saved);
}

TEST_F(WindowState, MaximizingInStepsKeepsTheLastPlaceSeenWhileNotMaximized) {
  start_with(std::nullopt);
  window_->user_moves_to({400, 300});
  // The window is already maximized when the step to 401,301 arrives, so that step must not count
  // as a place to return to; 400,300 stays.
  window_->window_manager_maximizes({{401, 301}, {0, 0}});
  EXPECT_EQ(main_record().prev_x, 400);
  EXPECT_EQ(main_record().prev_y, 300);

  // Un-maximized, moved, and maximized again in one step.
  window_->maximized = false;
  // No longer maximized, so these moves count again. The last one, 500,350, is what the next
  // maximizing has to keep.
  window_->user_moves_to({400, 300});
  window_->user_moves_to({500, 350});
  window_->window_manager_maximizes({{0, 0}});
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(),
            (WindowStateRecord{1280, 720, 0, 0, 500, 350, true, true, true, false}));
}

TEST_F(WindowState, AWindowSavedHiddenIsNotShown) {
  // `visible` is false, so neither "show" nor "focus" ends the log. The rest is still applied,
  // ready for when the window is shown.
  start_with(WindowStateRecord{800, 600, 100, 50, 0, 0, false, false, true, false});
  EXPECT_EQ(window_->log,
            (Log{"decorations shown", "position 100,50", "size 800x600", "fullscreen off"}));
}

// `moved` tells whether the restore should ask for the saved position. The size is asked for in
// both cases.
struct PlaceCase {
  const char* description;
  std::int32_t x, y;
  std::uint32_t width, height;
  bool moved;
};

class WindowStatePlace : public WindowState, public testing::WithParamInterface<PlaceCase> {};

TEST_P(WindowStatePlace, IsUsedOnlyWhenACornerIsOnAConnectedMonitor) {
  // Two monitors side by side; a third, once to the left, is disconnected.
  window_->monitor_areas = {{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}},
                            {{1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}}};
  const PlaceCase& place = GetParam();
  start_with(WindowStateRecord{place.width, place.height, place.x, place.y, 0, 0, false, true, true,
                               false});
  const std::string move = "position " + std::to_string(place.x) + "," + std::to_string(place.y);
  const Log expected = place.moved ? Log{"decorations shown", move} : Log{"decorations shown"};
  // Only the start of the log is compared. The size must then follow directly, which proves that
  // no position request slipped in when none is expected.
  EXPECT_EQ(Log(window_->log.begin(), window_->log.begin() + expected.size()), expected);
  EXPECT_EQ(window_->log[expected.size()],
            "size " + std::to_string(place.width) + "x" + std::to_string(place.height));
}

// Left and top edges belong to a monitor, right and bottom ones do not. At -800,-600 with 800x600
// the corner lies at 0,0 and counts, while x = 3200 is 1920 + 1280 and is outside. In the last row
// y = 1024 is just below the second monitor, but the left corner, x = 1910, is still on the first,
// which reaches down to 1080.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStatePlace,
    testing::Values(PlaceCase{"wholly on the first monitor", 100, 100, 800, 600, true},
                    PlaceCase{"on the second monitor", 2000, 100, 800, 600, true},
                    PlaceCase{"wholly on a disconnected monitor", -1500, 100, 800, 600, false},
                    PlaceCase{"only the bottom right corner on the top left edge", -800, -600, 800,
                              600, true},
                    PlaceCase{"touching the right edge from outside", 3200, 0, 800, 600, false},
                    PlaceCase{"below every monitor", 0, 1080, 800, 600, false},
                    PlaceCase{"reaching below the second monitor", 1910, 1024, 100, 100, true}),
    [](const testing::TestParamInfo<PlaceCase>& param_info) {
      // Test names may hold only letters, digits and underscores, so "below every monitor" becomes
      // below_every_monitor. Descriptions must stay distinct after this change.
      std::string name;
      for (const char c : std::string(param_info.param.description))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// `expected` holds the requests between the decorations and the closing "fullscreen off", "show"
// and "focus", which are the same for all rows.
struct FitCase {
  const char* description;
  WindowStateRecord saved;
  Log expected;
};

class WindowStateFit : public WindowState, public testing::WithParamInterface<FitCase> {};

TEST_P(WindowStateFit, ASizeNoWorkAreaHoldsShrinksToTheMonitorThatShowsTheWindow) {
  // A panel takes the first monitor's top 32 pixels; the second monitor's
  // desktop tells no work area, so all of it counts.
  window_->monitor_areas = {{{0, 0}, {1920, 1080}, {0, 32}, {1920, 1048}},
                            {{1920, 0}, {1280, 1024}, {0, 0}, {0, 0}}};
  const FitCase& fit = GetParam();
  start_with(fit.saved);
  // Cuts off the first request and the last three. A row must therefore be saved visible, or the
  // log would end differently.
  EXPECT_EQ(Log(window_->log.begin() + 1, window_->log.end() - 3), fit.expected);
  ASSERT_TRUE(facility_.save_all(config_folder_));
  // The file keeps the size the window had, not the one no monitor holds.
  EXPECT_EQ(saved_record().width, window_->size.width);
  // This holds for the maximized row too. Its size is not read again on saving, so the restore
  // itself must have put the reduced size into the record.
  EXPECT_EQ(saved_record().height, window_->size.height);
}

// The limits of signed and unsigned 32-bit numbers. An edge computed from them, such as -5000 +
// 4294967295 = 4294962295, does not fit a signed 32-bit number.
constexpr std::uint32_t kLargestInt = 2147483647;
constexpr std::uint32_t kLargestSize = 4294967295;

// Width and height are treated apart: 5000x600 at 100,200 becomes 1920x600 at 0,200, so only the
// side that is too long is cut and moved. A height of 1049 exceeds 1048 by one, so y goes from 40
// to 32. A window that fits stays where it was, even under the panel. Off every monitor the size
// is cut to the first monitor's work area and no position is asked for. The maximized row starts
// from its earlier place, 240,130.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStateFit,
    testing::Values(FitCase{"filling the work area exactly",
                            {1920, 1048, 0, 32, 0, 0, false, true, true, false},
                            {"position 0,32", "size 1920x1048"}},
                    FitCase{"fitting though under the panel",
                            {800, 600, 100, 0, 0, 0, false, true, true, false},
                            {"position 100,0", "size 800x600"}},
                    FitCase{"the largest numbers the file holds",
                            {kLargestInt, kLargestInt, 0, 0, 0, 0, false, true, true, false},
                            {"position 0,32", "size 1920x1048"}},
                    FitCase{"one pixel too high",
                            {1920, 1049, 0, 40, 0, 0, false, true, true, false},
                            {"position 0,32", "size 1920x1048"}},
                    FitCase{"too wide only",
                            {5000, 600, 100, 200, 0, 0, false, true, true, false},
                            {"position 0,200", "size 1920x600"}},
                    FitCase{"too large on the monitor without a work area",
                            {4000, 4000, 2000, 100, 0, 0, false, true, true, false},
                            {"position 1920,0", "size 1280x1024"}},
                    FitCase{"too large and off every monitor",
                            {kLargestSize, 700, -5000, 100, 0, 0, false, true, true, false},
                            {"size 1920x700"}},
                    FitCase{"maximized and too large",
                            {99999, 700, 0, 0, 240, 130, true, true, true, false},
                            {"position 0,130", "size 1920x700", "maximize"}}),
    [](const testing::TestParamInfo<FitCase>& param_info) {
      std::string name;
      for (const char c : std::string(param_info.param.description))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(WindowState, AFailingRequestEndsTheRestoreWithWhatWasDone) {
  window_->failing = "size 800x600";
  start_with(WindowStateRecord{800, 600, 100, 50, 0, 0, true, true, true, false});
  // The record is maximized, so the position comes from prev_x, prev_y, here 0,0. After the failed
  // size nothing more is asked for, not even "show".
  EXPECT_EQ(window_->log, (Log{"decorations shown", "position 0,0"}));
  EXPECT_EQ(main_record().width, 800u) << "the saved record stays";
}

TEST_F(WindowState, FollowsMovesAndResizesWhileTheWindowIsNormal) {
  start_with(std::nullopt);
  window_->user_moves_to({400, 300});
  window_->user_resizes_to({1100, 650});
  EXPECT_EQ(main_record().x, 400);
  // Each move of a normal window hands the old x, y on to prev_x, prev_y: 320,180 was the place
  // before this move.
  EXPECT_EQ(main_record().prev_x, 320);
  EXPECT_EQ(main_record().prev_y, 180);
  EXPECT_EQ(main_record().width, 1100u);

  window_->minimized = true;
  // Windows parks minimized windows at this place. Recording it would bring the window back off
  // the screen.
  window_->user_moves_to({-32000, -32000});
  window_->user_resizes_to({160, 28});
  EXPECT_EQ(main_record().x, 400);
  EXPECT_EQ(main_record().width, 1100u);

  window_->minimized = false;
  window_->maximized = true;
  // The same handling as for a normal move, and it keeps 400 as the place before maximizing.
  window_->user_moves_to({0, 0});
  window_->user_resizes_to({1920, 1050});
  EXPECT_EQ(main_record().x, 0) << "maximizing moves the window, and that is recorded";
  EXPECT_EQ(main_record().prev_x, 400);
  EXPECT_EQ(main_record().width, 1100u) << "the maximized size is not";
}

TEST_F(WindowState, AMaximizedWindowIsSavedWithItsSizeAndPlaceBeforeMaximizing) {
  start_with(std::nullopt);
  window_->user_moves_to({400, 300});
  window_->user_resizes_to({1100, 650});
  window_->maximized = true;
  window_->user_moves_to({0, 0});
  // Set without an event, so that only save_all can come across it. It must see that the window is
  // maximized and keep 1100x650.
  window_->size = {1920, 1050};
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(),
            (WindowStateRecord{1100, 650, 0, 0, 400, 300, true, true, true, false}));
}

TEST_F(WindowState, AMinimizedWindowKeepsTheLastGeometrySeen) {
  start_with(std::nullopt);
  window_->minimized = true;
  // Size and place change silently, so this tests the query on saving and not the event handlers.
  // The states are still refreshed: `visible` has become true.
  window_->size = {160, 28};
  window_->position = PhysicalPosition{-32000, -32000};
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(),
            (WindowStateRecord{1280, 720, 320, 180, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, AZeroSizeIsNotSavedButThePositionIs) {
  start_with(std::nullopt);
  // Size and position are judged apart, so an unusable size does not hold back a good position.
  window_->size = {0, 0};
  window_->position = PhysicalPosition{10, 20};
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record().width, 1280u);
  EXPECT_EQ(saved_record().height, 720u);
  EXPECT_EQ(saved_record().x, 10);
}

TEST_F(WindowState, WithoutPositionsSizeAndStatesAreStillKept) {
  window_->position = std::nullopt;
  start_with(WindowStateRecord{800, 600, 100, 50, 0, 0, false, true, true, false});
  // The new size is taken over, while 100,50 stays from the file because the window reports no
  // place to replace it with.
  window_->size = {900, 500};
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record(), (WindowStateRecord{900, 500, 100, 50, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, AWindowHiddenInTheTrayIsSavedAsNotVisible) {
  start_with(std::nullopt);
  window_->user_closes();
  EXPECT_TRUE(facility_.records().at("main").visible)
      << "the close request is seen before the window hides";
  // Saving queries the window again, and by now it is hidden.
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_FALSE(saved_record().visible);
}

TEST_F(WindowState, ACloseRequestRefreshesTheRecordOfAWindowThatThenCloses) {
  start_with(std::nullopt);
  window_->size = {1000, 500};  // Resized without an event reaching the facility.
  window_->user_closes();
  // A closed window is not queried on saving, so the width of 1000 can only come from the close
  // request. `visible` was read at that same moment, before the window was hidden.
  window_->open = false;
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record().width, 1000u);
  EXPECT_TRUE(saved_record().visible) << "a closed window's record is written unchanged";
}

TEST_F(WindowState, AFailingQueryAtExitLeavesThePreviousFile) {
  start_with(WindowStateRecord{800, 600, 100, 50, 0, 0, false, true, true, false});
  // Both sides are read and serialized in the same way, so the comparison is about the records and
  // not the layout of the file.
  const std::string before = serialize_window_state(read_window_state_file(state_file()));
  window_->failing = "is_visible";
  EXPECT_FALSE(facility_.save_all(config_folder_));
  EXPECT_EQ(serialize_window_state(read_window_state_file(state_file())), before);
}

// The log sink below is a lambda without captures, so it reaches the lines through this function.
// They outlive a test and must be cleared before use.
std::vector<std::string>& logged_lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Nobody watches the exit work, so a state file that cannot be written is
// said in the log, and the program still ends normally.
TEST_F(WindowState, AStateFileThatCannotBeWrittenAtExitLeavesOneLogLine) {
  // An ordinary file where the configuration folder should be. No folder can be made below it,
  // even by root, whom missing write permission would not stop.
  const std::string blocked = folder_ + "/not-a-folder";
  std::ofstream(blocked) << "x";
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, because the setenv below may make the pointer from getenv invalid.
  const std::optional<std::string> saved_home =
      previous ? std::optional<std::string>(previous) : std::nullopt;
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  auto config = Configuration::create(0);
  ASSERT_TRUE(config) << config.error().message();
  const AppHandle app = Application::create(std::move(config).value(), test::facilities_with(),
                                            TaskRuntime::instance());
  start_with(std::nullopt);

  // Cleared after the window has been restored, so that only lines from exiting() are counted.
  logged_lines().clear();
  install_log_sink([](LogLevel, std::string_view line) { logged_lines().emplace_back(line); });
  facility_.exiting(*app);
  // A failing ASSERT leaves the test at once, so the sink and the variable are put back before the
  // lines are checked.
  install_log_sink(nullptr);
  if (saved_home) {
    setenv("XDG_CONFIG_HOME", saved_home->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }

  ASSERT_EQ(logged_lines().size(), 1u);
  EXPECT_TRUE(logged_lines().front().starts_with("window state not saved: "))
      << logged_lines().front();
  // The file in the way must not be replaced by a folder.
  EXPECT_TRUE(fs::is_regular_file(blocked));
}

TEST_F(WindowState, AnInvalidFileIsTreatedAsNoneAndOverwrittenAtExit) {
  fs::create_directories(config_folder_);
  // Valid JSON, but the record lacks its other fields. The whole file is then set aside, and the
  // width of 800 is not used either.
  std::ofstream(state_file()) << "{\"main\":{\"width\":800}}";
  facility_.load(state_file());
  facility_.window_created(window_);
  EXPECT_EQ(window_->log, (Log{"show", "focus"}));
  ASSERT_TRUE(facility_.save_all(config_folder_));
  EXPECT_EQ(saved_record().width, 1280u);
}

TEST_F(WindowState, RecordsOfOtherLabelsAreWrittenBackUnchanged) {
  const WindowStateRecord other{640, 480, 5, 6, 7, 8, true, false, false, true};
  fs::create_directories(config_folder_);
  // No window with this label is opened in this run. Its record must survive the saving of "main",
  // or a window not opened this time would lose its state.
  std::ofstream(state_file()) << serialize_window_state({{"antiga", other}});
  facility_.load(state_file());
  facility_.window_created(window_);
  ASSERT_TRUE(facility_.save_all(config_folder_));
  const WindowStateCache saved = read_window_state_file(state_file());
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.at("antiga"), other);
}

TEST_F(WindowState, AWindowCreatedWhileAnotherIsRestoredIsRestoredToo) {
  auto popup = std::make_shared<FakeWindow>();
  popup->window_label = "popup";
  // Showing "main" calls window_created for the popup before the outer call has returned. A lock
  // or guard held for the first restore must neither block the second nor make it be skipped.
  window_->on_show = [&] { facility_.window_created(popup); };
  start_with(std::nullopt);
  EXPECT_EQ(popup->log, (Log{"show", "focus"}));
  EXPECT_EQ(facility_.records().count("popup"), 1u);
  EXPECT_EQ(facility_.records().count("main"), 1u);
}

}  // namespace
}  // namespace velmora
