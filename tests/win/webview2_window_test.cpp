// The WebView2 window against the fake engine, under wine: what the shell's
// hooks see of the engine's events, and what the engine is asked in turn.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/setup.h"
#include "config/build_settings.h"
#include "config/configuration.h"
#include "fake_webview2.h"
#include "platform/win/com_apartment.h"
#include "platform/win/webview2_loader.h"
#include "platform/win/webview2_web_window.h"
#include "web/local_request.h"
#include "web/page_load.h"
#include "win_test_support.h"
#include "window/window_title.h"

namespace velmora::test {
namespace {

using platform::NavigationDecision;
using platform::NewWindowDecision;

// The one host that the fixture's navigation hook lets the window stay on; the tests use
// elsewhere.example for addresses that must leave.
constexpr char kWorkspaceHost[] = "workspace.example";
constexpr char kDocumentScript[] = "window.__documentScript = 1;";

// Converts in two passes, the first only measuring. The length of -1 makes both passes include the
// terminating null, so the size is one more than the text: L"é" measures 3 bytes and the final
// resize leaves the 2 of its UTF-8 form. Text after an embedded null would be dropped.
std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size) - 1);
  return utf8;
}

// The reverse of narrow(), but with an explicit length, because a string_view need not end in a
// null. No terminator is counted, so nothing is trimmed afterwards. Empty text returns early since
// MultiByteToWideChar treats a length of zero as an error.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Runs the thread's messages until `done` holds, for at most 20 s.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition is tested between batches of messages, not after each one. When it turns true
  // inside a handler, that handler and the rest of the queue still finish before the caller goes
  // on, so a caller may read state that was set just after the condition changed.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until new input arrives or 20 ms pass. The queue has to be drained first, because
    // this wait does not wake for messages that were already seen. The short limit lets the
    // deadline and conditions that change without a message be looked at again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// Runs everything posted to this thread before now, as the loop would.
void run_posted() {
  // Posted messages are taken in order, so once the marker comes out, everything posted before it
  // has been dispatched. Whatever those handlers post in turn lands behind the marker and stays
  // queued. No delay is waited out, which lets a test tell an immediate reaction from a postponed
  // one.
  constexpr UINT kMarker = WM_APP + 0x3F0;
  PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The marker goes to the thread and so has no window. Checking that as well as the number
    // keeps a window's own message in the WM_APP range from ending the loop early.
    if (!message.hwnd && message.message == kMarker) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The thread in the apartment the engine needs, as the program's main
// thread is.
win::ComApartment ui_apartment() {
  // The caller must keep the result for as long as it uses the engine, so tests declare it ahead
  // of their engine and window. The check is an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  auto apartment = win::ComApartment::enter_for_ui();
  EXPECT_TRUE(apartment) << apartment.error().message();
  return std::move(*apartment);
}

// The main window as the program builds it, with hooks that stand for the
// navigation rules (only the workspace host stays) and record the rest; the
// page-load and title hooks are the program's own.
class WebView2WindowTest : public ::testing::Test {
 protected:
  // Builds the window completely: the fake engine answers within the creation call, so tests can
  // use view() and controller() right away without pumping messages. One test also calls this
  // again in mid-run for a fresh window; it has to reset the old window and engine first.
  void SetUp() override {
    // Must precede the creation of the window, since the engine refuses a thread outside the
    // apartment. On a repeated call the new apartment is entered before the old one is dropped.
    apartment.emplace(ui_apartment());
    platform::WebWindowSettings settings = main_window_settings();
    settings.document_script = kDocumentScript;
    settings.zoom_level = 1.25;

    platform::WebViewHooks hooks;
    hooks.navigation = [this](const Url& url) {
      // The host must match exactly, and the path plays no part. Any other address is recorded in
      // full and cancelled, including ones such as mailto: that name no host.
      if (url.host == kWorkspaceHost) return platform::NavigationDecision::Allow;
      handed_to_browser.push_back(url.text);
      return platform::NavigationDecision::Cancel;
    };
    hooks.new_window = [this](const Url& url) {
      // Recorded before the decision, so denied requests show up in the list too. The answer
      // depends on the path alone: /workspace/doc is allowed and /x is denied, whatever the host.
      asked_for_windows.push_back(url.text);
      return url.path.starts_with("/workspace") ? NewWindowDecision::Allow
                                                : NewWindowDecision::Deny;
    };
    hooks.page_load = page_load_hook;
    hooks.title_changed = [](platform::WebWindow& titled, std::string_view title) {
      titled.set_title(window_title_for(title));
    };
    hooks.zoom_changed = [this](double level) { zoom_levels.push_back(level); };

    // The folder and the arguments are fixed text, so the tests can check that they reach the
    // engine unchanged without touching the real profile folder.
    win::WebView2Setup setup;
    setup.create_environment = engine.factory();
    setup.user_data_folder = L"C:\\users\\test\\AppData\\Local\\app";
    setup.browser_arguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    setup.local_host = std::string(build::kLocalHost);
    auto config = Configuration::create(32);
    ASSERT_TRUE(config) << config.error().message();
    configuration = std::make_shared<Configuration>(std::move(*config));
    // The callback holds its own share of the configuration, so it stays valid for as long as the
    // window keeps the callback, even if the fixture's pointer is replaced. The last argument is
    // the origin that the local-origin test expects back in Access-Control-Allow-Origin.
    setup.serve_local = [shared = configuration](std::string_view url) {
      return serve_local_request(*shared, url, "http://" + std::string(build::kLocalHost));
    };
    auto created = win::create_webview2_window(std::move(setup), settings, std::move(hooks));
    ASSERT_TRUE(created) << created.error().message();
    window = std::move(*created);
  }

  // Looked up on each call rather than kept, because a restarted engine brings a new view and
  // controller in the middle of a test. A reference taken before a restart still means the old
  // view.
  [[nodiscard]] FakeView& view() const { return engine.main_view(); }
  [[nodiscard]] FakeController& controller() const { return engine.main_controller(); }

  // Reads the caption from the real window rather than from the hook, so it shows what the user
  // would see. Anything beyond 255 characters is cut off.
  [[nodiscard]] std::string window_title() const {
    wchar_t text[256] = {};
    GetWindowTextW(window->hwnd(), text, 256);
    return narrow(text);
  }

  // Declared first, so that it is left last.
  std::optional<win::ComApartment> apartment;
  // Declared before the window, which is therefore destroyed first: the window was started from
  // this engine's factory and holds views that the engine made.
  FakeEngine engine;
  std::shared_ptr<Configuration> configuration;
  std::unique_ptr<win::WebView2Window> window;
  // Addresses the navigation hook cancelled, oldest first. Tests that check several addresses
  // clear it between them, or earlier entries would spoil the comparison.
  std::vector<std::string> handed_to_browser;
  std::vector<std::string> asked_for_windows;
  // Levels that reached the zoom hook, in order. The window's own adjustments must not appear
  // here.
  std::vector<double> zoom_levels;
};

// Everything checked here was done during SetUp, with no messages pumped. The single navigation
// shows that the start page is requested once and that nothing else is loaded before it.
TEST_F(WebView2WindowTest, EngineStartsInTheDataFolderWithTheArgumentsAndLoadsTheStartPage) {
  ASSERT_EQ(engine.environments.size(), 1u);
  EXPECT_EQ(engine.user_data_folders.front(), L"C:\\users\\test\\AppData\\Local\\app");
  EXPECT_EQ(engine.browser_arguments.front(),
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(controller().parent, window->hwnd());
  ASSERT_EQ(view().navigations.size(), 1u);
  EXPECT_EQ(narrow(view().navigations.front()), start_page_url());
  EXPECT_EQ(start_page_url(), "http://" + std::string(build::kLocalHost) + "/index.html");
  // No page reaches anything native.
  EXPECT_EQ(view().settings->host_objects, FALSE);
  EXPECT_EQ(view().settings->web_messages, FALSE);
}

// A registered script runs in each new document of the view, so registering it again on navigation
// would make it run more than once per page. Neither the engine's navigation events nor the
// window's own navigate() may add a second entry.
TEST_F(WebView2WindowTest, DocumentScriptIsRegisteredOnceForTheView) {
  view().raise_navigation_starting(L"https://workspace.example/workspace");
  view().raise_navigation_completed(L"https://workspace.example/workspace");
  window->navigate("https://workspace.example/workspace/x");
  ASSERT_EQ(view().document_scripts.size(), 1u);
  EXPECT_EQ(narrow(view().document_scripts.front()), kDocumentScript);
}

// The engine reads the cancel flag when the event handler returns, so the decision cannot wait for
// the message loop; no messages are pumped here.
TEST_F(WebView2WindowTest, NavigationsAreDecidedAtOnceAndLeavingOnesHandOverTheirAddress) {
  struct Case {
    const wchar_t* uri;
    bool redirected;
    bool cancelled;
  };
  const Case cases[] = {
      {L"https://workspace.example/workspace?x=1#y", false, false},
      {L"https://elsewhere.example/page?q=%C3%A9#frag", false, true},
      // A redirect is judged on its own, whatever the first address was.
      {L"https://elsewhere.example/after-redirect", true, true},
      {L"https://workspace.example/workspace", true, false},
      {L"mailto:someone@example.com", false, true},
  };
  for (const Case& c : cases) {
    handed_to_browser.clear();
    const auto outcome = view().raise_navigation_starting(c.uri, c.redirected);
    EXPECT_EQ(outcome.cancelled, c.cancelled) << narrow(c.uri);
    if (c.cancelled) {
      // The address must be handed over exactly as the engine gave it: the escaped %C3%A9 and the
      // #frag part both survive, so the browser opens the same place.
      EXPECT_EQ(handed_to_browser, std::vector<std::string>{narrow(c.uri)});
    } else {
      EXPECT_TRUE(handed_to_browser.empty()) << narrow(c.uri);
    }
  }
}

// Both requests are raised before either is answered, so this also covers two pending deferrals at
// once. Each has to be completed exactly once: without completion the page that asked keeps
// waiting.
TEST_F(WebView2WindowTest, NewWindowRequestIsAnsweredFromAPostedMessageThroughItsDeferral) {
  const auto denied = view().raise_new_window(L"https://elsewhere.example/x");
  const auto allowed = view().raise_new_window(L"https://workspace.example/workspace/doc");
  // The engine's event has returned; the hook runs later, on the loop.
  EXPECT_TRUE(asked_for_windows.empty());
  EXPECT_EQ(denied->deferral->completions, 0);
  ASSERT_TRUE(pump_until(
      [&] { return denied->deferral->completions > 0 && allowed->deferral->completions > 0; }));
  EXPECT_EQ(asked_for_windows,
            (std::vector<std::string>{"https://elsewhere.example/x",
                                      "https://workspace.example/workspace/doc"}));

  // Handled without a new window tells the engine to open nothing. Left unhandled, the engine
  // would open a window of its own that the shell does not control.
  EXPECT_TRUE(denied->handled);
  EXPECT_FALSE(denied->new_window);
  EXPECT_EQ(denied->deferral->completions, 1);

  // Allowed: a window of its own with a view from the same environment,
  // without the shell's document script but under its navigation policy.
  EXPECT_FALSE(allowed->handled);
  EXPECT_EQ(allowed->deferral->completions, 1);
  // The main window's controller is the first of the two, so the pop-up's is the last. A second
  // controller in the same environment shows that no new engine was started for it.
  ASSERT_EQ(engine.environment()->controllers.size(), 2u);
  FakeController& popup = *engine.environment()->controllers.back().get();
  EXPECT_NE(popup.parent, window->hwnd());
  EXPECT_TRUE(IsWindow(popup.parent));
  // The engine must be given the very view that sits in the pop-up's window, because that is where
  // it loads the requested page.
  EXPECT_EQ(allowed->new_window.get(), static_cast<ICoreWebView2*>(popup.view.get()));
  EXPECT_TRUE(popup.view->document_scripts.empty());
  EXPECT_TRUE(popup.view->navigation_starting);
}

TEST_F(WebView2WindowTest, LocalOriginIsAnsweredByTheShellWithExactlyItsHeaders) {
  ASSERT_EQ(view().resource_filters.size(), 1u);
  EXPECT_EQ(narrow(view().resource_filters.front()),
            "http://" + std::string(build::kLocalHost) + "/*");

  // The root, a deep path that names nothing, and an escaped "index.html":
  // all get the start page, with exactly the two headers.
  const std::string origin = "http://" + std::string(build::kLocalHost);
  // The last path decodes to /index.html, since %69 is the letter i. The second has a query and a
  // fragment as well as an unknown path, and neither may change the answer.
  for (const std::string path : {"/", "/a/b/c?q=1#f", "/%69ndex.html"}) {
    const auto response = view().raise_resource_request(widen(origin + path));
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    // The whole header block is compared, so an added header, a different order or a trailing line
    // break fails here.
    EXPECT_EQ(narrow(response->headers),
              "Content-Type: text/html\r\nAccess-Control-Allow-Origin: " + origin)
        << path;
    EXPECT_NE(response->body.find("<title>VELMORA IA</title>"), std::string::npos) << path;
    EXPECT_NE(response->body.find("Abrindo o Workspace\u2026"), std::string::npos) << path;
  }
}

// Runs the real title rule through the hook. Surrounding blanks are trimmed, including the wide
// space U+3000, so the first case becomes "Projetos" followed by a dash and the program's name. A
// blank title, or one that is already the program's name, gives the name alone instead of
// repeating it.
TEST_F(WebView2WindowTest, WindowTitleFollowsTheDocumentTitle) {
  struct Case {
    const wchar_t* document;
    std::string window;
  };
  const Case cases[] = {
      {L"  Projetos \u3000", "Projetos \u2014 VELMORA IA"},
      {L"   ", "VELMORA IA"},
      {L"", "VELMORA IA"},
      {L" VELMORA IA ", "VELMORA IA"},
  };
  for (const Case& c : cases) {
    view().raise_title_changed(c.document);
    EXPECT_EQ(window_title(), c.window) << narrow(c.document);
  }
}

// The script itself tests for the engine's error page, so on a page that loaded properly it does
// nothing. It uses location.replace so that the error page does not stay in the history, where
// going back would land on it again. The start page and about:blank need no such check and get no
// script.
TEST_F(WebView2WindowTest, CompletedLoadOfARemotePageRunsTheErrorRedirect) {
  view().raise_navigation_completed(widen(start_page_url()));
  view().raise_navigation_completed(L"about:blank");
  EXPECT_TRUE(view().executed_scripts.empty());

  view().raise_navigation_completed(L"https://workspace.example/workspace");
  ASSERT_EQ(view().executed_scripts.size(), 1u);
  EXPECT_EQ(
      narrow(view().executed_scripts.front()),
      "if(location.protocol===\"chrome-error:\")location.replace(\"" + start_page_url() + "\");");
}

TEST_F(WebView2WindowTest, FailedProcessBringsTheStartPageBackAndClosesPopups) {
  const auto popup_request = view().raise_new_window(L"https://workspace.example/workspace/p");
  ASSERT_TRUE(pump_until([&] { return popup_request->deferral->completions > 0; }));
  FakeController& popup = *engine.environment()->controllers.back().get();
  // Moves the window away from the start page first; otherwise the wait below would already hold
  // before any recovery took place.
  window->navigate("https://workspace.example/workspace");

  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return narrow(view().navigations.back()) == start_page_url(); }));
  // The pop-up goes too, both its view and its window, because the failure starts the main window
  // over from the beginning.
  EXPECT_TRUE(pump_until([&] { return popup.closed; }));
  EXPECT_FALSE(IsWindow(popup.parent));

  // A second failure right after the start-over waits before starting over.
  window->navigate("https://workspace.example/workspace");
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(narrow(view().navigations.back()), "https://workspace.example/workspace");
  EXPECT_TRUE(pump_until([&] { return narrow(view().navigations.back()) == start_page_url(); }));

  // Failures of helpers and frames leave the page alone.
  window->navigate("https://workspace.example/workspace");
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
  PostMessageW(window->hwnd(), WM_NULL, 0, 0);
  pump_until([] { return true; });
  EXPECT_EQ(narrow(view().navigations.back()), "https://workspace.example/workspace");
}

// Losing the browser process ends the whole environment, so the view cannot simply navigate again.
// The old controller is closed and a second environment is made. Script registrations belong to a
// view, so the new one needs its own, and view() already means that new view in the last two
// checks.
TEST_F(WebView2WindowTest, BrowserProcessGoneStartsANewEngineWithTheDocumentScript) {
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return engine.environments.size() == 2; }));
  EXPECT_TRUE(engine.environments.front()->controllers.front()->closed);
  EXPECT_EQ(view().document_scripts.size(), 1u);
  EXPECT_EQ(narrow(view().navigations.front()), start_page_url());
}

// Follows one level through a restart: 1.25 comes from the settings, 1.5 from the user, and the
// new engine's view starts at 1.5 rather than 1.25. Applying a level to a view must not count as a
// choice, so the hook's list still holds one entry at the end.
TEST_F(WebView2WindowTest, ZoomStartsAtTheSavedLevelAndOnlyTheUsersChoiceReachesTheHook) {
  EXPECT_EQ(controller().zoom_factor, 1.25);
  EXPECT_TRUE(zoom_levels.empty()) << "the window's own level is no choice of the user";

  controller().raise_zoom_changed(1.5);
  EXPECT_EQ(zoom_levels, std::vector<double>{1.5});

  // A new engine shows the page at the level the user chose last.
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return engine.environments.size() == 2; }));
  EXPECT_EQ(controller().zoom_factor, 1.5);
  EXPECT_EQ(zoom_levels, std::vector<double>{1.5});
}

TEST_F(WebView2WindowTest, ViewFollowsTheWindowsSizeAndVisibility) {
  RECT client{};
  // The view has to cover the client area, not the outer frame. The sizes passed to SetWindowPos
  // include title bar and borders, so each comparison reads the client rectangle again instead of
  // using 1500 by 900.
  GetClientRect(window->hwnd(), &client);
  EXPECT_EQ(controller().bounds.right, client.right);
  EXPECT_EQ(controller().bounds.bottom, client.bottom);

  SetWindowPos(window->hwnd(), nullptr, 0, 0, 1500, 900, SWP_NOZORDER | SWP_NOMOVE);
  GetClientRect(window->hwnd(), &client);
  EXPECT_EQ(controller().bounds.right, client.right);
  EXPECT_EQ(controller().bounds.bottom, client.bottom);

  // The window cannot be made smaller than its minimum inner size.
  SetWindowPos(window->hwnd(), nullptr, 0, 0, 200, 200, SWP_NOZORDER | SWP_NOMOVE);
  GetClientRect(window->hwnd(), &client);
  // The minimum applies to the client area: asking for an outer size of 200 by 200 still leaves at
  // least 1024 by 600 for the page.
  EXPECT_GE(client.right, 1024);
  EXPECT_GE(client.bottom, 600);

  // The view has a visibility of its own, which must change together with the window's.
  window->hide();
  EXPECT_EQ(controller().visible, FALSE);
  window->show();
  EXPECT_EQ(controller().visible, TRUE);
  // Compared with a count taken just before, because showing the window may already have moved the
  // focus into the view.
  const int moves = controller().focus_moves;
  window->focus("");
  EXPECT_GT(controller().focus_moves, moves);
}

// The width of the window's icon of one kind, as the title bar or Alt+Tab
// would take it.
int icon_width(HWND window, WPARAM kind) {
  // The icon handle still belongs to the window and must not be destroyed here. A missing icon
  // gives 0, which matches no system metric, so the caller's comparison fails.
  const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  // A monochrome icon has no colour bitmap, so its mask is measured instead. Such a mask is twice
  // as high because it holds two images, but its width is still the icon's.
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
  // GetIconInfo makes new bitmaps that the caller owns; both are freed here, or each call would
  // leak them.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

// Both icons must have the exact size the system uses at the window's scale, or they would be
// stretched and blurred. For example, a small icon of 16 pixels at 96 DPI becomes 32 at 192.
TEST_F(WebView2WindowTest, IconsAreDrawnAgainForTheScaleOfAnotherMonitor) {
  const HWND hwnd = window->hwnd();
  const UINT dpi = GetDpiForWindow(hwnd);
  EXPECT_EQ(icon_width(hwnd, ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  EXPECT_EQ(icon_width(hwnd, ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, dpi));

  // Moved to a monitor at twice the scale, as the system tells the window.
  const UINT doubled = dpi * 2;
  // If both scales gave the same icon size, the checks below would pass without anything being
  // redrawn.
  ASSERT_NE(GetSystemMetricsForDpi(SM_CXSMICON, doubled), GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  // The message carries the new DPI in both halves of its first parameter and the suggested frame
  // in the second. Passing the current frame leaves the window where it is. It is sent rather than
  // posted, so the icons are already replaced when the call returns.
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(doubled, doubled), reinterpret_cast<LPARAM>(&frame));
  EXPECT_EQ(icon_width(hwnd, ICON_SMALL), GetSystemMetricsForDpi(SM_CXSMICON, doubled));
  EXPECT_EQ(icon_width(hwnd, ICON_BIG), GetSystemMetricsForDpi(SM_CXICON, doubled));
}

// A veto must stop the default handling of WM_CLOSE, which would destroy the window. What remains
// is what the handler did: the window is hidden but still exists, so it can be shown again later.
TEST_F(WebView2WindowTest, CloseRequestAsksTheHandler) {
  int asked = 0;
  window->set_close_handler([&](platform::WebWindow& w) {
    ++asked;
    w.hide();
    return platform::CloseResponse::Veto;
  });
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(window->hwnd()));
  EXPECT_FALSE(IsWindowVisible(window->hwnd()));
}

TEST_F(WebView2WindowTest, AnUnresponsiveRendererIsGivenTimeWhileAnEndedOneStartsOver) {
  window->navigate("https://workspace.example/workspace");
  // The engine repeats the report every few seconds while the page does
  // not answer; a few of them are a busy machine, not a dead page.
  for (int i = 0; i < 3; ++i) {
    view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  }
  // If a report had posted a start-over, it would run here, before the checks. The page, the
  // environment and the controller must all be the ones from before.
  run_posted();
  EXPECT_EQ(narrow(view().navigations.back()), "https://workspace.example/workspace");
  EXPECT_EQ(engine.environments.size(), 1u);
  EXPECT_FALSE(controller().closed);

  // Shows that the earlier reports were tolerated because of their kind: after an exit the same
  // window does return to the start page.
  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_TRUE(pump_until([&] { return narrow(view().navigations.back()) == start_page_url(); }));
}

TEST_F(WebView2WindowTest, PopupsCarryThePolicyFollowTheirWindowAndGoWhenClosed) {
  const auto first = view().raise_new_window(L"https://workspace.example/workspace/p");
  ASSERT_TRUE(pump_until([&] { return first->deferral->completions > 0; }));
  FakeController& popup = *engine.environment()->controllers.back().get();
  // The engine's deferral is completed with the window already on screen, so nothing more is
  // pumped before this check.
  ASSERT_TRUE(IsWindowVisible(popup.parent));

  // Leaving the Workspace from the pop-up hands the address over instead.
  EXPECT_TRUE(popup.view->raise_navigation_starting(L"https://elsewhere.example/x").cancelled);
  EXPECT_EQ(handed_to_browser, std::vector<std::string>{"https://elsewhere.example/x"});
  // Staying is decided by host, not by the path rule for new windows: /w would not be granted a
  // window, yet the pop-up may go there.
  EXPECT_FALSE(popup.view->raise_navigation_starting(L"https://workspace.example/w").cancelled);

  // The view follows its window's focus and place.
  SendMessageW(popup.parent, WM_SETFOCUS, 0, 0);
  EXPECT_GT(popup.focus_moves, 0);
  // Only the position changes here. The engine must be told even without a resize, because it
  // places its own pop-ups, such as drop-down lists, by the window's place on the screen.
  SetWindowPos(popup.parent, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(popup.position_notices, 0);

  // Its page's window.close() ends it: window, view and sound.
  popup.view->raise_window_close_requested();
  // The window disappears before the event returns, while closing the view and destroying the
  // window may wait for the message loop. That is why the next check pumps and this one does not.
  EXPECT_FALSE(IsWindowVisible(popup.parent));
  EXPECT_TRUE(pump_until([&] { return popup.closed && !IsWindow(popup.parent); }));

  // So does the user's close, at once rather than at the next pop-up.
  const auto second = view().raise_new_window(L"https://workspace.example/workspace/q");
  ASSERT_TRUE(pump_until([&] { return second->deferral->completions > 0; }));
  FakeController& other = *engine.environment()->controllers.back().get();
  SendMessageW(other.parent, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pump_until([&] { return other.closed && !IsWindow(other.parent); }));
}

TEST_F(WebView2WindowTest, APopupOpensAnotherOnlyForTheUsersGesture) {
  const auto first = view().raise_new_window(L"https://workspace.example/workspace/p");
  ASSERT_TRUE(pump_until([&] { return first->deferral->completions > 0; }));
  FakeView& popup = *engine.environment()->controllers.back()->view.get();
  // Opening the first pop-up was recorded as well, so the list is emptied to leave just what the
  // pop-up itself asks for.
  asked_for_windows.clear();

  // Without a gesture the request is refused inside the event: it is handled at once and the hook
  // is not asked. The request for /y, made with a gesture, goes the usual way through the loop, so
  // /y alone appears in the list.
  const auto unasked = popup.raise_new_window(L"https://workspace.example/workspace/x", false);
  EXPECT_TRUE(unasked->handled);
  const auto clicked = popup.raise_new_window(L"https://workspace.example/workspace/y", true);
  ASSERT_TRUE(pump_until([&] { return clicked->deferral->completions > 0; }));
  EXPECT_EQ(asked_for_windows, std::vector<std::string>{"https://workspace.example/workspace/y"});
}

TEST_F(WebView2WindowTest, APopupWhoseEngineFailedBeforeItsViewCameGetsNoWindow) {
  // Keeps the pop-up's view from being delivered, so that the engine can fail between the hook's
  // consent and the arrival of the view.
  engine.environment()->hold_controllers = true;
  const auto request = view().raise_new_window(L"https://workspace.example/workspace/p");
  // Once the hook has been asked, the request is past the policy and waiting for its view.
  ASSERT_TRUE(pump_until([&] { return !asked_for_windows.empty(); }));
  // Kept now because engine.environment() means the new environment after the restart, while the
  // late answer has to come from the old one.
  FakeEnvironment* first_environment = engine.environment();

  view().raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_TRUE(pump_until([&] { return engine.environments.size() == 2; }));
  // The late controller belongs to an engine that has been given up. It must be closed and not
  // shown, and the page's request must still be answered exactly once, as handled and without a
  // window.
  first_environment->complete_held_controllers();

  EXPECT_EQ(request->deferral->completions, 1);
  EXPECT_TRUE(request->handled);
  EXPECT_FALSE(request->new_window);
  EXPECT_TRUE(first_environment->controllers.back()->closed);
}

// The engine keeps a zoom level for each site and applies it on navigation, which looks like a
// change of zoom. The window has to put 1.5 back without passing the engine's reset to the hook;
// otherwise 100 % would be taken for the user's choice.
TEST_F(WebView2WindowTest, TheUsersZoomSurvivesTheEnginesResetOnNavigation) {
  controller().raise_zoom_changed(1.5);
  // A new document of a site the engine keeps at 100 %.
  view().navigate_document(L"https://workspace.example/workspace/other");
  EXPECT_EQ(controller().zoom_factor, 1.5);
  EXPECT_EQ(zoom_levels, std::vector<double>{1.5});

  // The user's own change after the load is heard as before.
  controller().raise_zoom_changed(2.0);
  EXPECT_EQ(zoom_levels, (std::vector<double>{1.5, 2.0}));
}

TEST_F(WebView2WindowTest, APagesFullScreenFillsTheMonitorAndComesBack) {
  RECT windowed{};
  GetWindowRect(window->hwnd(), &windowed);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in beforehand.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);

  view().raise_full_screen(true);
  ASSERT_TRUE(pump_until([&] { return *window->tracked()->is_fullscreen(); }));
  RECT full{};
  GetWindowRect(window->hwnd(), &full);
  // The full monitor rectangle is expected, not the work area, so the taskbar is covered as well.
  EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));

  view().raise_full_screen(false);
  ASSERT_TRUE(pump_until([&] { return !*window->tracked()->is_fullscreen(); }));
  RECT back{};
  GetWindowRect(window->hwnd(), &back);
  // The frame must come back to the pixel, with both place and size as they were before full
  // screen.
  EXPECT_TRUE(EqualRect(&back, &windowed));
}

TEST_F(WebView2WindowTest, ALoadWithNoAnswerAtAllComesBackToTheStartPage) {
  using Outcome = FakeView::LoadOutcome;
  // The middle number of an outcome separates a server that answered from one that did not: 503
  // keeps the server's own error page, while 0 with a connection error returns to the start page.
  // A cancelled load also has 0 but stays, because the newer navigation is about to replace it.
  // The empty outcome is a page that loaded.
  struct Case {
    const char* name;
    const wchar_t* uri;
    Outcome outcome;
    bool back_to_start;
  };
  const Case cases[] = {
      {"connection refused",
       L"https://workspace.example/workspace",
       {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
       true},
      {"name not resolved",
       L"https://workspace.example/workspace",
       {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
       true},
      {"cancelled by a newer navigation",
       L"https://workspace.example/workspace",
       {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
       false},
      {"the server's own error page",
       L"https://workspace.example/workspace",
       {false, 503, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
       false},
      {"a page that loaded", L"https://workspace.example/workspace", {}, false},
  };
  for (const Case& c : cases) {
    // Each case far from the one before, as the back-off below counts.
    window.reset();
    engine = FakeEngine{};
    SetUp();
    view().navigate_document(c.uri, c.outcome);
    run_posted();
    // The count is what decides. SetUp has already requested the start page, so it is the last
    // navigation even when nothing came back, with a count of 1. A return adds the second entry.
    // The document loaded by the test itself is not in the list.
    const bool back =
        narrow(view().navigations.back()) == start_page_url() && view().navigations.size() == 2;
    EXPECT_EQ(back, c.back_to_start) << c.name;
  }

  // Failures in a row wait longer each time, so nothing can loop.
  view().navigate_document(L"https://workspace.example/workspace",
                           {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT});
  // The window left by the last case has had no failure yet, so the first return comes at once and
  // takes the count from 1 to 2. The second failure follows directly: the count is still 2 after
  // the posted messages and reaches 3 only once the delay has passed.
  run_posted();
  ASSERT_EQ(view().navigations.size(), 2u);
  view().navigate_document(L"https://workspace.example/workspace",
                           {false, 0, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT});
  run_posted();
  EXPECT_EQ(view().navigations.size(), 2u) << "the second return waits";
  EXPECT_TRUE(pump_until([&] { return view().navigations.size() == 3; }));
  EXPECT_EQ(narrow(view().navigations.back()), start_page_url());
}

// If frames went through the window's hook, an embedded frame from another host would be cancelled
// and its address opened in the browser, although the user never left the page.
TEST_F(WebView2WindowTest, FrameNavigationsNeverReachTheWindowsNavigationHook) {
  // Frames have events of their own; the top-level policy is not asked.
  const auto outcome = view().raise_frame_navigation_starting(L"https://elsewhere.example/ad");
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_TRUE(handed_to_browser.empty());
}

// A window with nothing but its label and start page, started on `engine`;
// `started` gets what the engine's seam answered.
Result<std::unique_ptr<win::WebView2Window>> start_bare_window(FakeEngine& engine,
                                                               HRESULT* started = nullptr,
                                                               std::string document_script = {}) {
  // No hooks, data folder, browser arguments or local host are given, so these tests depend on
  // nothing but the order in which the engine starts. A null `started` means the caller does not
  // need the engine's immediate answer.
  win::WebView2Setup setup;
  setup.create_environment = engine.factory();
  platform::WebWindowSettings settings;
  settings.label = "main";
  settings.url = start_page_url();
  settings.document_script = std::move(document_script);
  return win::create_webview2_window(std::move(setup), settings, {}, started);
}

// The engine refuses in the start call itself, so creation fails as a whole and must leave no
// window behind. The code set here is 0x80070002, which the check for a missing runtime has to
// recognise; `started` begins as S_OK, so that check also proves it was written.
TEST(WebView2WindowStart, EngineThatCannotStartFailsTheWindowAndShowsNone) {
  const win::ComApartment apartment = ui_apartment();
  FakeEngine engine;
  engine.answer = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  HRESULT started = S_OK;
  auto created = start_bare_window(engine, &started);
  EXPECT_FALSE(created);
  EXPECT_TRUE(win::webview2_runtime_missing(started));
  EXPECT_FALSE(has_own_window_of_class(L"VelmoraIaWebView2Window"));
}

// Unlike an immediate refusal, a failure after the start call must not fail the window. It is
// created and visible while the engine is tried again in the background.
TEST(WebView2WindowStart, EngineThatFailsAfterStartUpIsStartedAgainUntilItComesUp) {
  const win::ComApartment apartment = ui_apartment();
  FakeEngine engine;
  // The first environment fails as it completes, the second cannot make the
  // view; the third comes up.
  engine.start_failures = {StartFailure::Environment, StartFailure::Controller};
  auto created = start_bare_window(engine, nullptr, kDocumentScript);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_TRUE(IsWindowVisible((*created)->hwnd()));

  ASSERT_TRUE(pump_until([&] {
    // Making the environment is only the first step, so the wait goes on until the view has a
    // page. The order matters: main_view() may be asked for only once a controller exists.
    return engine.environments.size() == 2 && !engine.environment()->controllers.empty() &&
           !engine.main_view().navigations.empty();
  }));
  // Three starts but two environments: the first attempt failed before it delivered one, the
  // second delivered one without a view, and the third succeeded. The script is registered once,
  // on the view that came up.
  EXPECT_EQ(engine.user_data_folders.size(), 3u);
  EXPECT_EQ(narrow(engine.main_view().navigations.front()), start_page_url());
  EXPECT_EQ(engine.main_view().document_scripts.size(), 1u);
  EXPECT_TRUE(engine.main_controller().visible);
}

// A view without its navigation handler would let pages go anywhere, so one refused registration
// is enough to give up the whole view before it loads a page.
TEST(WebView2WindowStart, AViewMissingAnyOfItsHandlersShowsNoPageAndIsStartedAgain) {
  const win::ComApartment apartment = ui_apartment();
  FakeEngine engine;
  engine.refuse_registration = L"NavigationStarting";
  auto created = start_bare_window(engine);
  ASSERT_TRUE(created) << created.error().message();
  // Taken from the first environment by name, since main_view() means the replacement's view once
  // the engine has been started again.
  FakeView& refused = *engine.environments.front()->controllers.front()->view.get();
  EXPECT_TRUE(refused.navigations.empty()) << "a page ran without the navigation policy";

  ASSERT_TRUE(pump_until(
      [&] { return engine.environments.size() == 2 && !engine.main_view().navigations.empty(); }));
  EXPECT_TRUE(engine.main_view().navigation_starting);
  EXPECT_EQ(narrow(engine.main_view().navigations.front()), start_page_url());
}

// No apartment is entered here. The other tests hold theirs in objects that end with the test, so
// this thread is outside again by the time this one runs.
TEST(WebView2WindowStart, AThreadOutsideTheEnginesApartmentCannotStartIt) {
  // What the engine answers there, so the program's thread must enter the
  // apartment before it makes its window.
  FakeEngine engine;
  HRESULT started = S_OK;
  auto created = start_bare_window(engine, &started);
  EXPECT_FALSE(created);
  EXPECT_EQ(started, CO_E_NOTINITIALIZED);
}

}  // namespace
}  // namespace velmora::test
