// The Win32 window shell's main window under wine, with the fake engine in
// place of the WebView2 runtime: what the user sees of the window (size,
// place, minimum, icon, close, coming back) and how its geometry survives a
// restart through the window-state file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/setup.h"
#include "config/configuration.h"
#include "fake_webview2.h"
#include "platform/win/win_platform.h"
#include "platform/win/win_window_shell.h"
#include "web/page_load.h"
#include "win_test_support.h"
#include "window_state/window_state_facility.h"
#include "window_state/window_state_file.h"

namespace velmora::test {
namespace {

// The program's folders, under a scratch folder of the test's own.
class ScratchFolders final : public platform::Folders {
 public:
  // The root is kept for the object's whole life, so a shell started later with the same object
  // finds the files an earlier one left.
  explicit ScratchFolders(std::string root) : root_(std::move(root)) {}
  Result<std::string> app_data_folder(std::string_view app_id) const override {
    // Data and configuration get separate branches under the root, so a test can tell which of the
    // two folders the code used.
    return root_ + "\\local\\" + std::string(app_id);
  }
  Result<std::string> app_config_folder(std::string_view app_id) const override {
    return root_ + "\\roaming\\" + std::string(app_id);
  }
  Result<void> create_folder_with_parents(const std::string& path) const override {
    // The error_code overload reports failure without throwing, and an existing folder counts as
    // success.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(path), error);
    if (error) return Error(error.message());
    return ok();
  }
  int large_icon_size() const override { return GetSystemMetrics(SM_CXICON); }

 private:
  std::string root_;
};

// Turns logical pixels into physical ones at the window's own DPI, rounded to the nearest. With
// the default of 96, 1280 stays 1280; at 144 it becomes 1920.
int scaled(int logical, HWND window) {
  return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

// A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

RECT frame_of(HWND window) {
  RECT frame{};
  GetWindowRect(window, &frame);
  return frame;
}

// Runs a real window shell over a fake engine and scratch folders. The folders are made once per
// test and outlive the shell, which lets restart_shell() act as a new start of the program on the
// same files.
class WinMainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    auto config = Configuration::create(GetSystemMetrics(SM_CXICON));
    ASSERT_TRUE(config) << config.error().message();
    config_.emplace(std::move(*config));
    folders_ = std::make_shared<ScratchFolders>(utf8(scratch_folder(L"window")));
    start_shell();
  }

  void start_shell() {
    engine_ = std::make_unique<FakeEngine>();
    auto shell = win::create_win_window_shell(*config_, folders_, engine_->factory());
    ASSERT_TRUE(shell) << shell.error().message();
    shell_ = std::move(*shell);
  }

  // The program's restart: a new shell and engine, the same folders.
  void restart_shell() {
    // The old shell goes first, because start_shell() replaces the engine, and the old shell was
    // built on that engine's factory.
    shell_.reset();
    start_shell();
  }

  // The pointer is the same one find_window("main") gives. It must not be used after
  // restart_shell(), which takes the window away with its shell.
  platform::WebWindow* create_main_window() {
    auto created = shell_->create_web_window(main_window_settings(), {});
    EXPECT_TRUE(created) << created.error().message();
    return created ? *created : nullptr;
  }

  // Null for no window, so that a failed creation fails the test's checks.
  static HWND hwnd_of(platform::WebWindow* window) {
    // The cast holds because these windows come from create_win_window_shell.
    return window ? static_cast<win::WebView2Window*>(window)->hwnd() : nullptr;
  }

  // The order of these members counts: they are destroyed from the bottom up, so the shell goes
  // before the engine, folders and configuration it was made with.
  std::optional<Configuration> config_;
  std::shared_ptr<ScratchFolders> folders_;
  std::unique_ptr<FakeEngine> engine_;
  std::unique_ptr<platform::WindowShell> shell_;
};

TEST_F(WinMainWindowTest, CreatedWindowIsFoundByItsLabelAndRunsInTheDataFolder) {
  EXPECT_EQ(shell_->find_window("main"), nullptr);
  platform::WebWindow* window = create_main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(shell_->find_window("main"), window);
  // The label has to match exactly: neither another case nor a mere beginning of it finds the
  // window.
  EXPECT_EQ(shell_->find_window("Main"), nullptr);
  EXPECT_EQ(shell_->find_window("mai"), nullptr);

  const std::string data_folder = *folders_->app_data_folder(config_->app_id());
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(data_folder)));
  // The fake engine keeps what it was started with, so the checks see exactly one start, with the
  // data folder the configuration's id leads to.
  ASSERT_EQ(engine_->user_data_folders.size(), 1u);
  EXPECT_EQ(utf8(engine_->user_data_folders.front()), data_folder);
  EXPECT_EQ(engine_->browser_arguments.front(),
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  ASSERT_EQ(engine_->main_view().navigations.size(), 1u);
  EXPECT_EQ(utf8(engine_->main_view().navigations.front()), start_page_url());
  // The start page is answered by the shell itself.
  const auto page =
      engine_->main_view().raise_resource_request(engine_->main_view().navigations.front());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);

  const HWND hwnd = hwnd_of(window);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  wchar_t title[64]{};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"VELMORA IA");

  // A label names one window at most.
  EXPECT_FALSE(shell_->create_web_window(main_window_settings(), {}));
  EXPECT_EQ(shell_->find_window("main"), window);
}

TEST_F(WinMainWindowTest, EngineThatCannotStartLeavesNoWindow) {
  // Set before the window is created, since creating it is what starts the engine. E_ACCESSDENIED
  // is 0x80070005, the code looked for in the error text below.
  engine_->answer = E_ACCESSDENIED;
  const auto created = shell_->create_web_window(main_window_settings(), {});
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().message().find("0x80070005"), std::string::npos)
      << created.error().message();
  EXPECT_EQ(shell_->find_window("main"), nullptr);
  // The label being free is not enough: the native window made for the attempt must be gone too.
  // The lookup covers only this process, so windows of other test programs do not count.
  EXPECT_FALSE(has_own_window_of_class(L"VelmoraIaWebView2Window"));
}

TEST_F(WinMainWindowTest, OpensAtItsInnerSizeCentredOnTheWorkArea) {
  const HWND hwnd = hwnd_of(create_main_window());
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(client.cx, scaled(1280, hwnd));
  EXPECT_EQ(client.cy, scaled(720, hwnd));

  // cbSize must be filled in or the call fails. The work area is the monitor without the taskbar,
  // and it is this area the window is centred on.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;
  const RECT frame = frame_of(hwnd);
  // Centred where it fits; where it does not, its title bar stays in reach.
  struct Axis {
    const char* name;
    LONG start, end, work_start, work_end;
  };
  for (const Axis& axis : {Axis{"x", frame.left, frame.right, work.left, work.right},
                           Axis{"y", frame.top, frame.bottom, work.top, work.bottom}}) {
    if (axis.end - axis.start <= axis.work_end - axis.work_start) {
      // Comparing the sums of the edges compares the centres without halving. An odd remainder
      // cannot be split evenly, hence the 1: a frame 1280 wide in a work area of 0 to 1481 starts
      // at 100 and ends at 1380, giving 1480 against 1481.
      EXPECT_LE(std::abs((axis.start + axis.end) - (axis.work_start + axis.work_end)), 1)
          << axis.name;
    } else {
      EXPECT_EQ(axis.start, axis.work_start) << axis.name;
    }
  }
}

TEST_F(WinMainWindowTest, InnerAreaNeverGetsSmallerThanTheMinimum) {
  const HWND hwnd = hwnd_of(create_main_window());
  struct Case {
    int width, height;  // Asked for, outer, logical pixels.
  };
  // The cases fall short in both directions, in width alone, in height alone, and with no size at
  // all, so each limit is also tried while the other one is met.
  for (const Case& c : {Case{200, 200}, Case{1000, 900}, Case{1400, 500}, Case{0, 0}}) {
    // The size asked for is that of the whole frame, while the minimum of 1024 by 600 applies to
    // the area inside it, so the checks measure the client area.
    SetWindowPos(hwnd, nullptr, 0, 0, scaled(c.width, hwnd), scaled(c.height, hwnd),
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    const SIZE client = client_size(hwnd);
    EXPECT_GE(client.cx, scaled(1024, hwnd)) << c.width << "x" << c.height;
    EXPECT_GE(client.cy, scaled(600, hwnd)) << c.width << "x" << c.height;
  }
  // The minimum is not a size of its own: a larger window keeps its size
  // (one that still fits the test's screen, which bounds it too).
  SetWindowPos(hwnd, nullptr, 0, 0, scaled(1200, hwnd), scaled(760, hwnd),
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  const RECT frame = frame_of(hwnd);
  EXPECT_EQ(frame.right - frame.left, scaled(1200, hwnd));
  EXPECT_EQ(frame.bottom - frame.top, scaled(760, hwnd));
}

TEST_F(WinMainWindowTest, CloseHidesTheWindowWhichComesBackRestoredWithTheSamePage) {
  platform::WebWindow* window = create_main_window();
  const HWND hwnd = hwnd_of(window);
  FakeController& controller = engine_->main_controller();
  window->navigate("https://workspace.example/workspace");
  // Counted after the page has been opened, so an equal count at the end shows that hiding and
  // showing loaded nothing.
  const size_t navigations = engine_->main_view().navigations.size();

  // Minimised first, then closed, as from the taskbar's menu.
  ShowWindow(hwnd, SW_MINIMIZE);
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(pump_until([&] { return !IsWindowVisible(hwnd); }));
  EXPECT_TRUE(IsWindow(hwnd)) << "a close request must not destroy the window";
  // The engine's view is hidden along with the window but not closed; that is what keeps the page
  // alive until the window comes back.
  EXPECT_EQ(controller.visible, FALSE);
  EXPECT_FALSE(controller.closed);
  EXPECT_EQ(shell_->find_window("main"), window);

  // What show main window asks, in its order.
  const int focus_moves = controller.focus_moves;
  window->unminimize();
  window->show();
  window->focus("");
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_EQ(controller.visible, TRUE);
  EXPECT_GT(controller.focus_moves, focus_moves);
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  // The page was kept, not loaded again.
  EXPECT_EQ(engine_->main_view().navigations.size(), navigations);
  const SIZE client = client_size(hwnd);
  // The view was hidden and the window minimised meanwhile, so its bounds are checked against the
  // client area of the restored window.
  EXPECT_EQ(controller.bounds.right - controller.bounds.left, client.cx);
  EXPECT_EQ(controller.bounds.bottom - controller.bounds.top, client.cy);
}

TEST_F(WinMainWindowTest, ViewFollowsTheFrameTheSystemSuggestsForANewDpi) {
  const HWND hwnd = hwnd_of(create_main_window());
  FakeController& controller = engine_->main_controller();
  // A frame that fits the test's screen, which bounds every window.
  RECT suggested{40, 30, 40 + 1150, 30 + 720};
  // WM_DPICHANGED carries the new DPI in both halves of wParam, here 144 for 150 percent scaling,
  // and the suggested frame through lParam. The window has to take that frame exactly, and the
  // view has to fill the client area that results.
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT frame = frame_of(hwnd);
  EXPECT_EQ(frame.left, suggested.left);
  EXPECT_EQ(frame.top, suggested.top);
  EXPECT_EQ(frame.right, suggested.right);
  EXPECT_EQ(frame.bottom, suggested.bottom);
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(controller.bounds.right, client.cx);
  EXPECT_EQ(controller.bounds.bottom, client.cy);
}

// The colour pixels of an icon, to tell two icons' images apart.
std::vector<unsigned char> pixels_of(HICON icon, SIZE& size) {
  ICONINFO info{};
  // GetIconInfo hands out new copies of both bitmaps, so the colour and the mask bitmap are
  // deleted below. On failure the result is empty and the size is left as it was.
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
  size = {bitmap.bmWidth, bitmap.bmHeight};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = bitmap.bmWidth;
  // The negative height asks for rows from the top down. At 32 bits per pixel rows need no
  // padding, so the buffer is width times height times 4, which is 4096 bytes for 32 by 32.
  format.bmiHeader.biHeight = -bitmap.bmHeight;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

TEST_F(WinMainWindowTest, WindowCarriesTheModulesIconAtBothSystemSizes) {
  const HWND hwnd = hwnd_of(create_main_window());
  struct Case {
    WPARAM which;
    int width_metric, height_metric;
  };
  for (const Case& c :
       {Case{ICON_BIG, SM_CXICON, SM_CYICON}, Case{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, c.which, 0));
    ASSERT_TRUE(icon) << c.which;
    // The expected image is loaded from this test program's own resources at the same size, so
    // both sides come from the same icon group.
    const auto expected_icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
                   GetSystemMetrics(c.width_metric), GetSystemMetrics(c.height_metric), 0));
    ASSERT_TRUE(expected_icon) << "the test program carries the program's icon group";
    SIZE size{};
    SIZE expected_size{};
    const auto pixels = pixels_of(icon, size);
    const auto expected = pixels_of(expected_icon, expected_size);
    // Only the icon loaded here is destroyed; the one from WM_GETICON is still in use by the
    // window.
    DestroyIcon(expected_icon);
    EXPECT_EQ(size.cx, GetSystemMetrics(c.width_metric)) << c.which;
    EXPECT_EQ(size.cy, GetSystemMetrics(c.height_metric)) << c.which;
    // Two failed reads would both be empty and so compare equal; this check keeps that from
    // passing.
    EXPECT_FALSE(pixels.empty());
    EXPECT_EQ(pixels, expected) << c.which;
  }
}

TEST_F(WinMainWindowTest, PlacementSurvivesARestartThroughTheWindowStateFile) {
  const std::string folder = *folders_->app_config_folder(config_->app_id());
  const std::string file = folder + "\\" + std::string(kWindowStateFileName);
  struct Case {
    const char* name;
    bool maximized;
  };
  for (const Case& c : {Case{"normal", false}, Case{"maximized", true}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves its file behind, so it is removed here; otherwise the second case
    // would start from a saved placement. A file that is not there is no error.
    std::filesystem::remove(std::filesystem::u8path(file));
    restart_shell();
    WindowStateFacility first(folders_, win::make_file_replacer());
    // The record is loaded and the observer registered before the window is created, because the
    // facility is told of a window at its creation.
    first.load(file);
    shell_->add_window_creation_observer(&first);
    HWND hwnd = hwnd_of(create_main_window());
    // The user moves and resizes it, then maybe maximizes it.
    SetWindowPos(hwnd, nullptr, 60, 50, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    RECT frame{0, 0, 1100, 650};
    // SetWindowPos takes the outer size, so the frame for the window's style and DPI is added
    // around a client area of 1100 by 650. The left and top edges turn negative, which is why the
    // size is taken as a difference.
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                             0, GetDpiForWindow(hwnd));
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOMOVE);
    ASSERT_EQ(client_size(hwnd).cx, 1100);
    ASSERT_EQ(client_size(hwnd).cy, 650);
    if (c.maximized) {
      ShowWindow(hwnd, SW_MAXIMIZE);
      ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
    }
    ASSERT_TRUE(first.save_all(folder));

    const WindowStateCache saved = read_window_state_file(file);
    ASSERT_EQ(saved.count("main"), 1u);
    const WindowStateRecord& record = saved.at("main");
    // The size is the same in both cases: a maximized window is recorded with the size it returns
    // to, not the one it fills the screen with.
    EXPECT_EQ(record.width, 1100u);
    EXPECT_EQ(record.height, 650u);
    EXPECT_EQ(record.maximized, c.maximized);
    EXPECT_TRUE(record.visible);
    EXPECT_TRUE(record.decorated);
    EXPECT_FALSE(record.fullscreen);
    // While the window is maximized, the place the user gave it is found in the prev fields;
    // otherwise it is in x and y.
    const platform::PhysicalPosition place =
        c.maximized ? platform::PhysicalPosition{record.prev_x, record.prev_y}
                    : platform::PhysicalPosition{record.x, record.y};
    EXPECT_EQ(place.x, 60);
    EXPECT_EQ(place.y, 50);

    // The next start: the window comes back as it was left.
    restart_shell();
    // A second facility starts with nothing but the file, so whatever it restores must have been
    // written there by the first.
    WindowStateFacility second(folders_, win::make_file_replacer());
    second.load(file);
    shell_->add_window_creation_observer(&second);
    hwnd = hwnd_of(create_main_window());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(IsZoomed(hwnd) != FALSE, c.maximized);
    if (c.maximized) {
      // Un-maximizing lands where the user had put it.
      ShowWindow(hwnd, SW_RESTORE);
      ASSERT_TRUE(pump_until([&] { return !IsZoomed(hwnd); }));
    }
    EXPECT_EQ(frame_of(hwnd).left, 60);
    EXPECT_EQ(frame_of(hwnd).top, 50);
    EXPECT_EQ(client_size(hwnd).cx, 1100);
    EXPECT_EQ(client_size(hwnd).cy, 650);
    // The restored window is followed again from the record it came from.
    const auto records = second.records();
    EXPECT_EQ(records.at("main").maximized, c.maximized);
    // The shell was given a pointer to the facility, which ends with this pass of the loop, so the
    // shell is replaced while the facility still exists.
    restart_shell();
  }
}

TEST_F(WinMainWindowTest, TrackedWindowReportsPhysicalGeometryAndTheMonitors) {
  platform::WebWindow* window = create_main_window();
  const HWND hwnd = hwnd_of(window);
  // The tracked object is held apart from the window, which lets the last checks use it after the
  // window is gone.
  auto tracked = static_cast<win::WebView2Window*>(window)->tracked();
  std::vector<platform::PhysicalPosition> moves;
  std::vector<platform::PhysicalSize> sizes;
  tracked->subscribe({
      .moved = [&](platform::PhysicalPosition p) { moves.push_back(p); },
      .resized = [&](platform::PhysicalSize s) { sizes.push_back(s); },
      .close_requested = {},
  });

  // The moves and sizes are reported while this call runs, so no messages need pumping before the
  // checks. The position is that of the outer frame, the size that of the client area.
  SetWindowPos(hwnd, nullptr, 33, 44, 1300, 800, SWP_NOZORDER);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().x, 33);
  EXPECT_EQ(moves.back().y, 44);
  ASSERT_FALSE(sizes.empty());
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(sizes.back().width, static_cast<std::uint32_t>(client.cx));
  EXPECT_EQ(sizes.back().height, static_cast<std::uint32_t>(client.cy));
  EXPECT_EQ(tracked->outer_position()->value().x, 33);

  // A minimized window reports no move to its parking place.
  const size_t moves_before = moves.size();
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_EQ(moves.size(), moves_before);
  EXPECT_TRUE(*tracked->is_minimized());
  ShowWindow(hwnd, SW_RESTORE);

  // The close request is heard while the window is still shown.
  bool visible_when_heard = false;
  // A further subscription, with only the close handler set; the handler notes whether the window
  // is still visible at the moment it is called.
  tracked->subscribe({.moved = {}, .resized = {}, .close_requested = [&] {
                        visible_when_heard = IsWindowVisible(hwnd) != FALSE;
                      }});
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(visible_when_heard);
  EXPECT_FALSE(*tracked->is_visible());

  // The monitors are the system's, in the same coordinates.
  const auto monitors = tracked->monitors();
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), static_cast<size_t>(GetSystemMetrics(SM_CMONITORS)));
  // The system metric is the primary monitor's width, so the primary monitor is expected first in
  // the list.
  EXPECT_EQ(monitors->front().size.width,
            static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));

  // Taking the frame away keeps the inner size; full screen covers the
  // monitor and gives the frame back when it ends.
  const platform::PhysicalSize inner = *tracked->inner_size();
  ASSERT_TRUE(tracked->set_decorations(platform::Decorations::Hidden));
  EXPECT_FALSE(*tracked->is_decorated());
  EXPECT_EQ(tracked->inner_size()->width, inner.width);
  EXPECT_EQ(tracked->inner_size()->height, inner.height);
  ASSERT_TRUE(tracked->set_decorations(platform::Decorations::Shown));
  // The close request above hid the window, so it is shown again before going to full screen.
  ASSERT_TRUE(tracked->show());
  ASSERT_TRUE(tracked->set_full_screen(platform::FullScreen::On));
  EXPECT_TRUE(*tracked->is_fullscreen());
  EXPECT_EQ(tracked->inner_size()->width, monitors->front().size.width);
  ASSERT_TRUE(tracked->set_full_screen(platform::FullScreen::Off));
  EXPECT_FALSE(*tracked->is_fullscreen());
  EXPECT_TRUE(*tracked->is_decorated());
  EXPECT_EQ(tracked->inner_size()->width, inner.width);

  // Once the window is gone, every request fails.
  restart_shell();
  // The restart destroyed the window while this object lives on. It must say so and return errors
  // rather than act on a handle that is no longer valid.
  EXPECT_FALSE(tracked->is_open());
  EXPECT_FALSE(tracked->inner_size());
  EXPECT_FALSE(tracked->show());
}

TEST_F(WinMainWindowTest, AnEndingSessionHasTheExitWorkDoneBeforeItIsAnswered) {
  std::vector<std::string> done;
  shell_->on_session_end([&] { done.push_back("exit work"); });
  HWND session = own_window_of_class(L"velmora-ia-session");
  ASSERT_TRUE(session) << "the end of a session is told to top-level windows only";

  // This message only asks whether the session may end. The answer must be yes, and the exit work
  // must not start yet, since the end can still be called off.
  EXPECT_TRUE(SendMessageW(session, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
  // Another program refused, and the session goes on.
  SendMessageW(session, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(done.empty());

  SendMessageW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(done, std::vector<std::string>{"exit work"}) << "done before the answer";
  // A repeated message must not do the exit work a second time.
  SendMessageW(session, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(done.size(), 1u);
  // Should the process live on, its loop ends as after a quit.
  EXPECT_EQ(shell_->run([] { return ok(); }), 0);
}

TEST(WinWindowShell, PutsItsThreadInTheApartmentTheEngineNeeds) {
  auto config = Configuration::create(GetSystemMetrics(SM_CXICON));
  ASSERT_TRUE(config) << config.error().message();
  auto folders = std::make_shared<ScratchFolders>(utf8(scratch_folder(L"apartment")));
  struct Outcome {
    bool shell = false;
    std::string error;
    bool window = false;
  };
  // A thread that never touched COM, as the program's main thread starts,
  // and one already in the multithreaded apartment, which cannot host the
  // engine.
  const auto run_on_thread = [&](bool multithreaded) {
    Outcome outcome;
    // A COM apartment belongs to a thread, so each case gets a new one. It is joined before the
    // outcome is returned, so the reads that follow cannot overlap its writes.
    std::thread([&] {
      if (multithreaded) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // Declared before the shell, so that it is destroyed after the shell that uses its factory.
      FakeEngine engine;
      auto shell = win::create_win_window_shell(*config, folders, engine.factory());
      outcome.shell = static_cast<bool>(shell);
      if (!shell) {
        outcome.error = shell.error().message();
      } else {
        auto window = (*shell)->create_web_window(main_window_settings(), {});
        outcome.window = static_cast<bool>(window);
      }
      if (multithreaded) CoUninitialize();
    }).join();
    return outcome;
  };

  const Outcome fresh = run_on_thread(false);
  EXPECT_TRUE(fresh.shell) << fresh.error;
  EXPECT_TRUE(fresh.window);

  const Outcome mta = run_on_thread(true);
  // The shell itself must refuse, before any window is asked for, and its error must name the
  // apartment as the cause.
  EXPECT_FALSE(mta.shell);
  EXPECT_NE(mta.error.find("multithreaded apartment"), std::string::npos) << mta.error;
}

}  // namespace
}  // namespace velmora::test
