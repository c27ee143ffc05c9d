/*
 * Runs the application's set-up step and its tray and window handlers against a fake shell, and
 * judges them by the order of calls they cause. The fake shell, its window and the fixture write
 * to one shared log of strings, which tests clear before the step they want to observe. Handlers
 * reach the test through the settings given to create_tray and through the window's stored close
 * handler. Because those handlers own the application in a circle, release() has to break it
 * before a test drops or replaces its application.
 */
#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/setup.h"
#include "support/test_facilities.h"
#include "window/main_window.h"

namespace velmora {
namespace {

using Log = std::vector<std::string>;

// Only calls that change what the user sees reach the log. Title, navigation and script calls are
// dropped, so they cannot disturb the exact comparisons.
class RecordingWindow final : public platform::WebWindow {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}

  std::string_view label() const override { return kMainWindowLabel; }
  void unminimize() override { log_.push_back("unminimize"); }
  void show() override { log_.push_back("show"); }
  void hide() override { log_.push_back("hide"); }
  // An empty token is logged as "focus" and the token "abc" as "focus abc", so an unexpected token
  // makes a comparison fail.
  void focus(std::string_view token) override {
    log_.push_back(token.empty() ? "focus" : "focus " + std::string(token));
  }
  void set_title(std::string_view) override {}
  void navigate(std::string_view) override {}
  void evaluate_script(std::string_view) override {}
  void set_close_handler(
      std::function<platform::CloseResponse(platform::WebWindow&)> handler) override {
    close_handler = std::move(handler);
  }

  // Plays the window system's part when the user closes the window. A handler must have been set,
  // since calling an empty std::function throws.
  platform::CloseResponse request_close() { return close_handler(*this); }

  std::function<platform::CloseResponse(platform::WebWindow&)> close_handler;

 private:
  Log& log_;
};

// Tests change is_shown after set-up to imitate a panel that disappears and returns.
class FakeTray final : public platform::Tray {
 public:
  bool shown() const override { return is_shown; }
  bool is_shown = true;
};

// Each creation is logged before its scripted error is returned, so the log shows attempts as well
// as successes.
class FakeShell final : public platform::WindowShell {
 public:
  explicit FakeShell(Log& log) : log_(log), window_(log) {}

  // The set-up function is not called here; tests call setup_step themselves.
  int run(std::function<Result<void>()>) override { return 0; }
  // The exit is only recorded and the test goes on, which lets it check the status that was asked
  // for.
  bool request_exit(int status) override {
    log_.push_back("exit " + std::to_string(status));
    return true;
  }
  // Posted work is dropped, so the log holds only what a handler does directly.
  bool post(std::function<void()>) override { return false; }
  Result<platform::WebWindow*> create_web_window(const platform::WebWindowSettings&,
                                                 platform::WebViewHooks) override {
    log_.push_back("create window");
    if (window_error) return Error(*window_error);
    window_created_ = true;
    return &window_;
  }
  // The window can be found only after create_web_window succeeded, so handlers meet a null
  // pointer before that.
  platform::WebWindow* find_window(std::string_view label) override {
    return window_created_ && label == kMainWindowLabel ? &window_ : nullptr;
  }
  Result<platform::Tray*> create_tray(platform::TrayIconSettings settings) override {
    log_.push_back("create tray");
    if (tray_error) return Error(*tray_error);
    // Keeping the settings keeps the menu and icon handlers inside them, which is how tests later
    // fire events.
    tray_settings = std::move(settings);
    return &tray;
  }
  void pre_exit_cleanup() override {}

  RecordingWindow& window() { return window_; }

  std::optional<platform::TrayIconSettings> tray_settings;
  FakeTray tray;
  std::optional<std::string> tray_error;
  std::optional<std::string> window_error;

 private:
  Log& log_;
  RecordingWindow window_;
  bool window_created_ = false;
};

class TrayTest : public ::testing::Test {
 protected:
  // 32 pixels is the size the program's icon file is read at on this system;
  // 20 is a size the file does not hold, which leaves the program without an
  // icon.
  AppHandle make_app(int icon_size = 0) {
    Result<Configuration> config = Configuration::create(icon_size);
    EXPECT_TRUE(config.has_value());
    AppHandle app = Application::create(std::move(config).value(), test::facilities_with(),
                                        TaskRuntime::instance());
    auto owned = std::make_unique<FakeShell>(log);
    // The raw pointer is taken before ownership moves to the application. It is valid only as long
    // as the application lives.
    shell = owned.get();
    app->attach_shell(std::move(owned));
    return app;
  }

  // The tray with its handlers, as the set-up step builds it.
  platform::TrayIconSettings built_tray(const AppHandle& app) {
    Result<void> setup = setup_step(app);
    EXPECT_TRUE(setup.has_value());
    EXPECT_TRUE(shell->tray_settings.has_value());
    // Drops the creation entries, so that a test sees only what its own events cause. The returned
    // settings are a copy that shares nothing with later changes to the shell.
    log.clear();
    return *shell->tray_settings;
  }

  // The handlers hold the application, which holds the shell that holds the
  // handlers: take them out, so the application is freed when they go.
  void TearDown() override { release(); }
  void release() {
    // Tests may call release() themselves before TearDown does, and the second call then finds
    // nothing to do.
    if (!shell) return;
    // Both sets of handlers move into locals first. They are destroyed when the function returns,
    // so the shell is not freed while one of its own members is still being emptied.
    auto close_handler = std::exchange(shell->window().close_handler, nullptr);
    auto tray_settings = std::exchange(shell->tray_settings, std::nullopt);
    shell = nullptr;
  }

  Log log;
  FakeShell* shell = nullptr;
};

TEST_F(TrayTest, MenuHoldsTheFourEntriesInOrderWithTheIconAndTooltip) {
  AppHandle app = make_app();
  ASSERT_TRUE(build_tray(app).has_value());
  ASSERT_TRUE(shell->tray_settings.has_value());
  const platform::TrayIconSettings& settings = *shell->tray_settings;

  using Kind = platform::TrayMenuEntryKind;
  // Flattening to tuples lets one comparison check kind, id, text, count and order together.
  std::vector<std::tuple<Kind, std::string, std::string>> entries;
  for (const auto& entry : settings.menu.entries)
    entries.emplace_back(entry.kind, entry.id, entry.text);
  // The accented letters and the ellipsis are spelled as UTF-8 bytes. The literal is split before
  // "es" because e is a hexadecimal digit and would be read as part of the escape \xB5.
  const std::vector<std::tuple<Kind, std::string, std::string>> expected = {
      {Kind::Text, "tray-abrir", "Abrir VELMORA IA"},
      {Kind::Text, "tray-update",
       "Verificar atualiza\xC3\xA7\xC3\xB5"
       "es\xE2\x80\xA6"},
      {Kind::Separator, "", ""},
      {Kind::Text, "tray-sair", "Sair"},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(settings.tooltip, "VELMORA IA \xE2\x80\x94 Workspace");
  EXPECT_EQ(settings.title, "VELMORA IA");
  // With the menu off for the left button, a left click is free to show the window.
  EXPECT_EQ(settings.menu_on_left_click, platform::MenuOnLeftClick::Off);
  ASSERT_TRUE(app->config().default_icon().has_value());
  EXPECT_EQ(settings.image.width, 32u);
  EXPECT_EQ(settings.image.pixels, app->config().default_icon()->pixels);
}

TEST_F(TrayTest, WithoutAnIconNoTrayIsCreatedAndStartUpGoesOn) {
  AppHandle app = make_app(20);
  ASSERT_FALSE(app->config().default_icon().has_value());
  Result<platform::Tray*> tray = build_tray(app);
  ASSERT_TRUE(tray.has_value());
  // A missing icon is a success with a null tray, not an error, so callers must check the pointer
  // before using it.
  EXPECT_EQ(*tray, nullptr);
  EXPECT_TRUE(setup_step(app).has_value());
  // Neither build_tray nor the whole set-up step got as far as create_tray.
  EXPECT_EQ(log, (Log{"create window"}));
}

TEST_F(TrayTest, SetUpBuildsTheTrayBeforeTheWindowAndStopsAtTheFirstError) {
  {
    AppHandle app = make_app();
    EXPECT_TRUE(setup_step(app).has_value());
    EXPECT_EQ(log, (Log{"create tray", "create window"}));
    release();
  }
  {
    // The log belongs to the fixture and still holds the entries of the previous block.
    log.clear();
    AppHandle app = make_app();
    shell->tray_error = "sem bandeja";
    Result<void> result = setup_step(app);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "sem bandeja");
    // There is no "create window" entry: the tray's error ended the step before the window was
    // tried.
    EXPECT_EQ(log, (Log{"create tray"}));
    // Clears shell while the application is surely alive, since the handle ends with this block.
    release();
  }
  {
    log.clear();
    AppHandle app = make_app();
    shell->window_error = "sem janela";
    Result<void> result = setup_step(app);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "sem janela");
  }
}

TEST_F(TrayTest, MenuEventsCompareIdsExactly) {
  const Log shows = {"unminimize", "show", "focus"};
  // The entry of length 10 keeps the zero byte after the nine characters of "tray-sair". A
  // comparison as C strings would stop there and wrongly match.
  const std::vector<std::pair<std::string, Log>> cases = {
      {"tray-abrir", shows},
      {"tray-sair", {"exit 0"}},
      // Starting a manual check neither shows the window nor quits.
      {"tray-update", {}},
      {"TRAY-ABRIR", {}},
      {"Tray-Sair", {}},
      {"tray-abrir ", {}},
      {" tray-abrir", {}},
      {"tray-abri", {}},
      {"tray-sair-agora", {}},
      {std::string("tray-sair\0", 10), {}},
      {"", {}},
  };
  AppHandle app = make_app();
  const platform::TrayIconSettings settings = built_tray(app);
  for (const auto& [id, expected] : cases) {
    log.clear();
    settings.menu_event(id);
    EXPECT_EQ(log, expected) << "id \"" << id << "\"";
  }
}

TEST_F(TrayTest, OnlyTheLeftButtonReleasedOverTheIconShowsTheWindow) {
  using platform::ButtonState;
  using platform::MouseButton;
  using platform::TrayEventKind;
  AppHandle app = make_app();
  const platform::TrayIconSettings settings = built_tray(app);
  // Of the 5 x 3 x 2 = 30 combinations exactly one shows the window; the other 29 must leave the
  // log empty.
  for (TrayEventKind kind :
       {TrayEventKind::Click, TrayEventKind::DoubleClick, TrayEventKind::PointerEnter,
        TrayEventKind::PointerMove, TrayEventKind::PointerLeave}) {
    for (MouseButton button : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
      for (ButtonState state : {ButtonState::Down, ButtonState::Up}) {
        log.clear();
        settings.icon_event(platform::TrayEvent{kind, button, state});
        const bool shows =
            kind == TrayEventKind::Click && button == MouseButton::Left && state == ButtonState::Up;
        const Log expected = shows ? Log{"unminimize", "show", "focus"} : Log{};
        EXPECT_EQ(log, expected) << "kind " << static_cast<int>(kind) << " button "
                                 << static_cast<int>(button) << " state "
                                 << static_cast<int>(state);
      }
    }
  }
}

TEST_F(TrayTest, ClosingHidesWhileTheTrayIsShownAndQuitsOtherwise) {
  AppHandle app = make_app();
  (void)built_tray(app);
  RecordingWindow& window = shell->window();

  // The answer is Veto in every case, so the window is never closed by the system itself. Quitting
  // goes through request_exit instead.
  EXPECT_EQ(window.request_close(), platform::CloseResponse::Veto);
  EXPECT_EQ(log, (Log{"hide"}));

  // The panel went away: a hidden window could no longer be reached.
  log.clear();
  // The handler has to ask the tray at each close; a value remembered from set-up would still hide
  // the window here.
  shell->tray.is_shown = false;
  EXPECT_EQ(window.request_close(), platform::CloseResponse::Veto);
  EXPECT_EQ(log, (Log{"exit 0"}));

  // It came back.
  log.clear();
  shell->tray.is_shown = true;
  EXPECT_EQ(window.request_close(), platform::CloseResponse::Veto);
  EXPECT_EQ(log, (Log{"hide"}));
}

TEST_F(TrayTest, ClosingQuitsWhenThereIsNoTrayIcon) {
  AppHandle app = make_app(20);
  ASSERT_TRUE(setup_step(app).has_value());
  log.clear();
  EXPECT_EQ(shell->window().request_close(), platform::CloseResponse::Veto);
  EXPECT_EQ(log, (Log{"exit 0"}));
}

}  // namespace
}  // namespace velmora
