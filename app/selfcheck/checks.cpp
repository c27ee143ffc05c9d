/*
 * Starts a real WebView2 window on the program's start page, sends it through navigations and
 * pop-ups, and judges the outcome from what the recorder saw. Run does this in one pass: prepare()
 * makes the sockets, recorder and data folder, start_and_check() creates the window and runs the
 * checks in a fixed order, and clean_up() closes the window and removes the folder. The checks
 * share the recorder's growing lists, so several note a list's length before they act and then
 * look only past it. Waiting pumps this thread's messages, because the engine delivers its
 * callbacks through them.
 */
#include "app/selfcheck/checks.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/selfcheck/data_folder.h"
#include "app/selfcheck/exit_status.h"
#include "app/selfcheck/loopback.h"
#include "app/selfcheck/pages.h"
#include "app/selfcheck/recorder.h"
#include "config/build_settings.h"
#include "config/configuration.h"
#include "config/embedded_data.h"
#include "platform/win/webview2_environment.h"
#include "platform/win/webview2_loader.h"
#include "platform/win/webview2_web_window.h"
#include "platform/win/wide.h"
#include "web/local_url.h"
#include "web/navigation_policy.h"

namespace velmora::selfcheck {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The checks get 50 s together and the clean-up 10 s, so the run ends within
// a minute whatever the engine does.
constexpr auto kChecks = seconds(50);
constexpr auto kCleanUp = seconds(10);
// A first start on a cold machine (the runtime's files not yet cached) is
// the slowest part by far.
constexpr auto kEngineStart = seconds(25);
// The longest wait for one step of a check; the failed load, which has to go out and come back,
// gets twice this.
constexpr auto kStep = seconds(8);
// The zoom the window starts with; anything but 1 shows whether it holds.
constexpr double kZoomLevel = 1.25;
// An absolute difference between two devicePixelRatio values: with 1.25 expected, 1.255 passes and
// 1.27 fails.
constexpr double kRatioTolerance = 0.01;

// The cast keeps a failure code, which is negative as an HRESULT, as its usual eight digits:
// E_FAIL gives 0x80004005.
std::string hresult_text(HRESULT result) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

// Three significant digits, so 1.25 stays 1.25 and 1.875 is printed as 1.88.
std::string format_ratio(double ratio) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3g", ratio);
  return text;
}

// Visible top-level windows of this thread other than `main`: the pop-ups
// the window opened.
std::vector<HWND> visible_popups(HWND main) {
  // The enumeration callback must be a plain function and so cannot capture; this carries its
  // input and its result through the LPARAM.
  struct Search {
    HWND main;
    std::vector<HWND> found;
  } search{main, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        auto* found = reinterpret_cast<Search*>(context);
        if (window != found->main && IsWindowVisible(window)) found->found.push_back(window);
        // TRUE keeps the enumeration going; FALSE would end it at the first window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// One run of the checks, meant for a single execute(). The recorder and the window's callbacks
// hold `this`, so the object must stay where it is while the window lives.
class Run {
 public:
  // The checks' time counts from here, while `started` is only the zero point for the times in the
  // report.
  Run(Report& report, Clock::time_point started)
      : report_(report), started_(started), checks_end_(Clock::now() + kChecks) {}

  // A failed preparation returns without clean_up(), which relies on the recorder that prepare()
  // may not have reached. After that point clean_up() runs whatever the checks returned. It comes
  // before all_passed() is asked, so a data folder that cannot be removed also fails the run.
  int execute() {
    if (auto prepared = prepare(); !prepared) {
      report_.fail("preparation", prepared.error().message());
      return kCheckFailed;
    }
    const int status = start_and_check();
    clean_up();
    if (status != kEverythingHeld) return status;
    return report_.all_passed() ? kEverythingHeld : kCheckFailed;
  }

 private:
  // Each TRY returns at the first error. Winsock comes first because the sockets need it, and the
  // data folder last, so that an earlier failure leaves no folder behind.
  Result<void> prepare() {
    winsock_ = TRY(Winsock::start());
    trap_ = TRY(ConnectionTrap::open());
    refused_port_ = TRY(refused_port());
    poster_ = TRY(Poster::create());
    // The window does not exist yet; the function reads window_ at each call and gives null until
    // start_and_check() has set it.
    recorder_ = std::make_unique<Recorder>(*poster_, [this] { return window_.get(); });
    data_folder_ = TRY(make_temporary_data_folder());
    return ok();
  }

  // kEverythingHeld here means only that the checks were run: they record their failures in the
  // report, which execute() consults afterwards. The other two statuses end the run early.
  int start_and_check() {
    HRESULT started = S_OK;
    auto created = win::create_webview2_window(setup(), settings(), recorder_->hooks(), &started);
    if (!created) {
      // A missing runtime gets its own exit status, apart from an engine that is installed but
      // fails to start.
      if (win::webview2_runtime_missing(started)) {
        report_.fail("runtime", "no WebView2 runtime is installed for this user (loader answered " +
                                    hresult_text(started) + ")");
        return kNoRuntime;
      }
      report_.fail("engine", created.error().message());
      skip_all("the engine did not start");
      return kCheckFailed;
    }
    window_ = std::move(*created);

    // The result is not needed: the next two checks work out from the recorder how far the start
    // got.
    wait_for([this] { return !reports().empty(); }, kEngineStart);
    check_engine();
    check_start_page();
    if (reports().empty()) {
      skip_all("the start page was never shown");
      return kCheckFailed;
    }
    check_document_script(reports().front());
    // The order matters. The page must still be on the start page when it is asked for its
    // address, the later checks need the window back there, and the outside host is judged only
    // after the pop-ups. The zoom comes last because it compares the first report with the latest.
    leave_for_outside_host();
    check_entry_path();
    check_popups();
    conclude_outside_host();
    check_failed_load();
    check_zoom();
    return kEverythingHeld;
  }

  // The program's own environment settings, except for a data folder of
  // this run's own and two switches that keep the run off the network: the
  // hosts the rules keep in the window resolve to a loopback port that
  // refuses connections, and no proxy resolves them instead.
  win::WebView2Setup setup() {
    const NavigationRules rules = NavigationRules::built_in();
    const std::string refused = " 127.0.0.1:" + std::to_string(refused_port_);
    const std::string mapping = "MAP " + rules.workspace_host + refused + ",MAP " +
                                rules.github_host + refused + ",MAP " + rules.google_host +
                                refused + ",MAP " + rules.discord_host + refused + ",MAP *." +
                                rules.auth_service_domain + refused;
    return win::WebView2Setup{
        .create_environment = win::webview2_loader_factory(),
        .user_data_folder = data_folder_,
        .browser_arguments =
            win::webview2_browser_arguments(win::Autoplay::NeedsUserGesture) +
            win::widen(" --no-proxy-server --host-resolver-rules=\"" + mapping + "\""),
        .local_host = std::string(build::kLocalHost),
        .serve_local = [this](std::string_view url) { return recorder_->serve(url); },
        .observers = {},
        .milestone = [this](win::EngineMilestone milestone) { recorder_->milestone(milestone); },
    };
  }

  // The program's start page address, the program's document script after
  // the marker, and a zoom level other than 100 %.
  static platform::WebWindowSettings settings() {
    platform::WebWindowSettings settings;
    settings.label = "selfcheck";
    settings.url = start_page_url();
    settings.title = std::string(build::kProductName) + " self-check";
    settings.width = 1024;
    settings.height = 640;
    settings.min_width = 640;
    settings.min_height = 400;
    settings.centred = true;
    // The embedded script is bytes with a length, so it is appended by size and needs no
    // terminator. Both scripts go in as one text, the marker ahead.
    const auto program_script = embedded::document_script();
    settings.document_script =
        marker_script() +
        std::string(reinterpret_cast<const char*>(program_script.data()), program_script.size());
    settings.zoom_level = kZoomLevel;
    return settings;
  }

  // Grows by one report when the start page is shown again, which makes its size the counter for
  // returns to that page.
  [[nodiscard]] const std::vector<PageReport>& reports() const { return recorder_->reports(); }

  // Waits on the engine for at most `budget`, never past the checks' end.
  bool wait_for(const std::function<bool()>& done, Clock::duration budget) {
    // With 3 s of the checks' time left, a step of 8 s waits only 3 s.
    return pump_until(done, std::min(Clock::now() + budget, checks_end_));
  }

  // Asked at the start of the later checks that need the engine, so that they are reported as not
  // run instead of failing for a misleading reason.
  [[nodiscard]] bool out_of_time() const { return Clock::now() >= checks_end_; }

  // A page moving itself elsewhere, as a link or a script of it would.
  void go(std::string_view url) {
    window_->evaluate_script("location.href = " + js_string(url) + ";");
  }

  // What the page says its address is, asked through its title.
  std::optional<std::string> ask_address(std::string_view probe) {
    // The script writes its answer into the page's title. `probe` marks the answer, so that it can
    // be told from the other titles the recorder has kept; when none matches in time, `address` is
    // still empty and the caller gets nothing.
    window_->evaluate_script(probe_script(probe));
    std::optional<std::string> address;
    wait_for(
        [&] {
          for (const std::string& title : recorder_->titles()) {
            if ((address = parse_probe(title, probe))) return true;
          }
          return false;
        },
        kStep);
    return address;
  }

  // The start page shown again after `before` reports, for the next check.
  bool back_on_start_page(size_t before, Clock::duration budget) {
    // `before` must be read before the page is sent away; read later, it could already include the
    // return and the wait would run out. With one report before, the second ends the wait.
    return wait_for([&] { return reports().size() > before; }, budget);
  }

  std::string since_start(const std::optional<Clock::time_point>& at) const {
    if (!at) return "not reported";
    return std::to_string(std::chrono::duration_cast<milliseconds>(*at - started_).count()) + " ms";
  }

  // Gives a result line to the checks that start_and_check() will not reach. The names must match
  // those the check methods use, and a new check needs its name here.
  void skip_all(std::string_view why) {
    for (const char* check : {"document script", "entry path", "pop-up allowed", "pop-up denied",
                              "outside navigation", "failed load", "zoom"}) {
      report_.fail(check, "not run: " + std::string(why));
    }
  }

  void check_engine() {
    const std::string times = "environment ready at " + since_start(recorder_->environment_at()) +
                              ", controller at " + since_start(recorder_->controller_at());
    // A page report proves that both parts started, whatever milestones were noted. Without one,
    // the milestones show which part is missing. If both are there, the engine still passes and
    // the silent page is left to check_start_page().
    if (!reports().empty()) {
      report_.pass("engine", "the environment and the controller started (" + times + ")");
    } else if (!recorder_->environment_at()) {
      report_.fail("engine", "the environment was not ready within " +
                                 std::to_string(seconds(kEngineStart).count()) + " s");
    } else if (!recorder_->controller_at()) {
      report_.fail("engine", "the environment started but its controller did not (" + times + ")");
    } else {
      report_.pass("engine", "the environment and the controller started (" + times + ")");
    }
  }

  void check_start_page() {
    const std::string address = start_page_url();
    if (!reports().empty()) {
      report_.pass("start page", address + " was served by serve_local (" +
                                     std::to_string(recorder_->local_requests()) +
                                     " local requests) and shown");
    } else if (recorder_->pages_served() == 0) {
      report_.fail("start page", "the engine never asked serve_local for " + address);
    } else {
      // The last title is a hint of what the window showed instead; the list may be empty, and
      // back() needs an element.
      const auto& titles = recorder_->titles();
      report_.fail("start page", address + " was served but its script never reported; title: \"" +
                                     (titles.empty() ? std::string() : titles.back()) + "\"");
    }
  }

  void check_document_script(const PageReport& page) {
    const char* check = "document script";
    // The frame comes first because without it the frame flags below prove nothing. For the
    // marker, running in the frame is fine as long as it returned at its guard; only acting there
    // is a failure.
    if (!page.frame_loaded) {
      report_.fail(check, "the page's same-origin frame did not load, so frames went unchecked");
    } else if (!page.marker_in_top) {
      report_.fail(check, "the marker script did not run in the top document");
    } else if (page.marker_acted_in_frame) {
      report_.fail(check, "the marker script went past its top-document guard in a frame");
    } else if (!page.program_script_in_top) {
      report_.fail(check, "the program's document script did not act in the top document");
    } else if (page.program_script_in_frame) {
      report_.fail(check, "the program's document script acted in a frame");
    } else {
      report_.pass(check, std::string("acts in the top document only (the engine ") +
                              (page.marker_ran_in_frame ? "also ran it in the frame, which "
                                                          "returned at once)"
                                                        : "did not run it in the frame)"));
    }
  }

  // A page's move to an outside host; judged after the pop-ups, so that a
  // request the cancel missed has had every chance to arrive.
  void leave_for_outside_host() {
    // The trap listens on this port and counts connections, so a request that slips past the
    // cancelled navigation leaves a trace.
    outside_url_ = "http://127.0.0.1:" + std::to_string(trap_->port()) + "/outside-host";
    go(outside_url_);
    outside_handed_ =
        wait_for([this] { return recorder_->handed_to_browser(outside_url_); }, kStep);
    // Asked now, while the page should still be the start page; check_entry_path() moves the
    // window on.
    outside_stayed_at_ = ask_address("after-outside");
  }

  void conclude_outside_host() {
    const char* check = "outside navigation";
    // The denied pop-up uses the trap's port too, so a request from that check would also be
    // counted here.
    const int connections = trap_->connections();
    const NavigationSeen* seen = recorder_->navigation_to(outside_url_);
    if (!seen) {
      report_.fail(check, "the navigation to " + outside_url_ + " never reached the hook");
    } else if (seen->action != NavigationAction::OpenInBrowser) {
      report_.fail(check, "the rules did not send " + outside_url_ + " to the browser");
    } else if (!outside_handed_) {
      report_.fail(check, outside_url_ + " was not handed to the opener");
    } else if (connections > 0) {
      report_.fail(check, std::to_string(connections) + " request(s) reached the outside host " +
                              "127.0.0.1:" + std::to_string(trap_->port()) +
                              " although its navigation was cancelled");
    } else if (!outside_stayed_at_) {
      // The branches follow the navigation's path: hook, rule, opener, network, page. The first
      // one that fails is the one reported, and this point is reached only if nothing arrived at
      // the trap.
      report_.fail(check, "the page did not answer after the navigation was cancelled");
    } else if (const auto url = Url::split(*outside_stayed_at_); !url || !is_local_url(*url)) {
      report_.fail(check, "the window left the start page for " + *outside_stayed_at_);
    } else {
      report_.pass(check, outside_url_ +
                              " was cancelled before any request and handed to the opener; the "
                              "page stayed");
    }
  }

  void check_entry_path() {
    const char* check = "entry path";
    if (out_of_time()) return report_.fail(check, "not run: the minute was up");
    const std::string entry = "https://" + std::string(build::kWorkspaceHost) + "/painel";
    // Both counts are taken before the page moves, so that earlier navigations and reports are not
    // mistaken for this check's.
    const size_t navigations_before = recorder_->navigations().size();
    const size_t reports_before = reports().size();
    go(entry);
    // Looks for the Workspace address only after the entry's own navigation: if that is at index
    // 4, the search starts at 5. The lookup is repeated on each call because the list grows during
    // the wait, which can invalidate a pointer into it.
    const auto redirected = [&]() -> const NavigationSeen* {
      const NavigationSeen* seen = recorder_->navigation_to(entry, navigations_before);
      if (!seen) return nullptr;
      const auto after = static_cast<size_t>(seen - recorder_->navigations().data()) + 1;
      return recorder_->navigation_to(workspace_url(), after);
    };
    wait_for([&] { return redirected() != nullptr; }, kStep);
    const NavigationSeen* seen = recorder_->navigation_to(entry, navigations_before);
    if (!seen) {
      report_.fail(check, "the navigation to " + entry + " never reached the hook");
    } else if (seen->action != NavigationAction::RedirectToWorkspace) {
      report_.fail(check, "the rules did not treat " + entry + " as an entry path");
    } else if (!redirected()) {
      report_.fail(check, entry + " was cancelled but the window did not go to " + workspace_url());
    } else {
      report_.pass(check, entry + " was cancelled and the window sent to " + workspace_url());
    }
    // The Workspace is out of reach here, so the window comes back to the
    // start page, which the next checks start from.
    if (!back_on_start_page(reports_before, kStep)) {
      // The second try: if the refused load did not bring the window back by itself, it is sent
      // there directly. A return from either cause satisfies the same count.
      window_->navigate(start_page_url());
      back_on_start_page(reports_before, kStep);
    }
  }

  void check_popups() {
    if (out_of_time()) {
      report_.fail("pop-up allowed", "not run: the minute was up");
      report_.fail("pop-up denied", "not run: the minute was up");
      return;
    }
    const std::string allowed = workspace_url() + "/selfcheck-popup";
    const std::string denied = "http://127.0.0.1:" + std::to_string(trap_->port()) + "/popup";
    const HWND main = window_->hwnd();
    // One script asks for both, the denied address second, so once the hook has seen that one the
    // allowed request should have gone through as well.
    window_->evaluate_script("window.open(" + js_string(allowed) + "); window.open(" +
                             js_string(denied) + ");");
    // Needs both signs, since the hook may answer before the allowed window is visible. If no
    // window shows, the wait runs out and the branches below say why.
    wait_for([&] { return recorder_->new_window_for(denied) && !visible_popups(main).empty(); },
             kStep);
    const std::vector<HWND> popups = visible_popups(main);

    // A user closing the pop-up.
    bool closed = false;
    // Closes a window only when there is exactly one. Otherwise `closed` stays false, but the
    // branches for no window and for several are tested before it.
    if (popups.size() == 1) {
      PostMessageW(popups.front(), WM_CLOSE, 0, 0);
      // IsWindowVisible() is false for a hidden window and for a destroyed one, so either way of
      // closing counts. The posted message is handled while this wait pumps.
      closed = wait_for([&] { return !IsWindowVisible(popups.front()); }, kStep);
    }

    const NewWindowSeen* asked = recorder_->new_window_for(allowed);
    if (!asked) {
      report_.fail("pop-up allowed", "window.open(" + allowed + ") never reached the hook");
    } else if (asked->action != NewWindowAction::AllowPopup) {
      report_.fail("pop-up allowed", "the rules did not allow a pop-up for " + allowed);
    } else if (popups.empty()) {
      // The request came from a script rather than a click, which an engine
      // that blocks unasked pop-ups may hold back on its own.
      report_.fail("pop-up allowed", "the hook allowed " + allowed +
                                         " but no pop-up window showed (asked by a script, not a "
                                         "click)");
    } else if (popups.size() > 1) {
      report_.fail("pop-up allowed",
                   std::to_string(popups.size()) + " pop-up windows showed where one was allowed");
    } else if (!closed) {
      report_.fail("pop-up allowed", "the pop-up for " + allowed + " stayed when closed");
    } else {
      report_.pass("pop-up allowed",
                   "the hook allowed " + allowed + "; its window showed and went when closed");
    }

    const NewWindowSeen* refused = recorder_->new_window_for(denied);
    if (!refused) {
      report_.fail("pop-up denied", "window.open(" + denied + ") never reached the hook");
    } else if (refused->action != NewWindowAction::OpenInBrowser) {
      report_.fail("pop-up denied", "the rules did not send " + denied + " to the browser");
    } else if (!recorder_->handed_to_browser(denied)) {
      report_.fail("pop-up denied", denied + " was not handed to the opener");
    } else if (popups.size() > 1) {
      // One window belongs to the allowed request, so only a second one speaks against the denial.
      report_.fail("pop-up denied", "a window opened although the hook denied " + denied);
    } else {
      report_.pass("pop-up denied",
                   "the hook denied " + denied + " and handed it to the opener; no window opened");
    }
  }

  void check_failed_load() {
    const char* check = "failed load";
    if (out_of_time()) return report_.fail(check, "not run: the minute was up");
    // The rules keep this address in the window, but its host is mapped to the refused port, so
    // the load must fail. Nothing here sends the window back; the check passes only if it returns
    // by itself.
    const std::string unreachable = workspace_url() + "/selfcheck-unreachable";
    const size_t reports_before = reports().size();
    const size_t navigations_before = recorder_->navigations().size();
    const auto asked = Clock::now();
    go(unreachable);
    const bool back = back_on_start_page(reports_before, kStep * 2);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - asked).count();
    const NavigationSeen* seen = recorder_->navigation_to(unreachable, navigations_before);
    if (!seen) {
      report_.fail(check, "the navigation to " + unreachable + " never reached the hook");
    } else if (seen->action != NavigationAction::Allow) {
      report_.fail(check, "the rules did not keep " + unreachable + " in the window");
    } else if (back) {
      report_.pass(check, unreachable + " (refused on loopback) came back to the start page in " +
                              std::to_string(took) + " ms");
    } else if (!recorder_->load_finished(unreachable)) {
      // Tells a load that is still hanging from one that ended without a return to the start page.
      report_.fail(check, "the load of " + unreachable + " never finished");
    } else {
      report_.fail(check, "the window stayed on the engine's error page for " + unreachable);
    }
  }

  void check_zoom() {
    const char* check = "zoom";
    const UINT dpi = GetDpiForWindow(window_->hwnd());
    // The page's ratio combines the zoom with the monitor's scale: at 96 dpi 1.25 is expected, at
    // 144 dpi 1.25 * 144 / 96 = 1.875.
    const double expected = kZoomLevel * static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
    // front() and back() are valid because start_and_check() ends early when there is no report.
    const double first = reports().front().device_pixel_ratio;
    const double last = reports().back().device_pixel_ratio;
    const std::string level =
        std::to_string(std::lround(kZoomLevel * 100)) + " % at " + std::to_string(dpi) + " dpi";
    if (std::fabs(first - expected) > kRatioTolerance) {
      report_.fail(check, "the page started at devicePixelRatio " + format_ratio(first) + ", not " +
                              format_ratio(expected) + " (" + level + ")");
    } else if (reports().size() < 2) {
      // A single report shows the starting zoom but not whether it lasts, so at least one return
      // is needed before the two ratios can be compared.
      report_.fail(check, "not run: no navigation came back to the start page");
    } else if (std::fabs(last - first) > kRatioTolerance) {
      report_.fail(check, "devicePixelRatio went from " + format_ratio(first) + " to " +
                              format_ratio(last) + " across the navigations");
    } else if (recorder_->zoom_changes() > 0) {
      report_.fail(check, "the zoom hook was told of " + std::to_string(recorder_->zoom_changes()) +
                              " change(s) that no user made");
    } else {
      report_.pass(check, level + " held across " + std::to_string(reports().size() - 1) +
                              " returns to the start page (devicePixelRatio " + format_ratio(last) +
                              "); the zoom hook was not told");
    }
  }

  void clean_up() {
    // The window goes first, as the engine's processes use files in the data folder until they
    // end.
    window_.reset();
    const bool engine_came_up = recorder_->environment_at() || !reports().empty();
    // Nothing to wait for but time: the engine's messages are dispatched
    // meanwhile, so that its processes can end.
    const auto wait = [](Clock::time_point until) {
      (void)pump_until([] { return false; }, until);
    };
    // The deadline is separate from checks_end_, so the removal has its full time even when the
    // checks used up theirs. A failure is reported in any case, a success only if the engine came
    // up.
    if (auto removed = remove_data_folder(data_folder_, Clock::now() + kCleanUp, wait); !removed) {
      report_.fail("data folder", removed.error().message());
    } else if (engine_came_up) {
      report_.pass("data folder", "the temporary data folder was removed");
    }
    if (!engine_came_up) return;
    report_.figure("time to environment: " + since_start(recorder_->environment_at()));
    report_.figure("time to controller: " + since_start(recorder_->controller_at()));
    report_.figure("time to start page shown: " + since_start(recorder_->shown_at()));
    if (const auto& working_set = recorder_->working_set_when_shown()) {
      char line[96];
      // Bytes divided by 1024 twice: 157286400 bytes are printed as 150.0 MiB.
      std::snprintf(line, sizeof(line), "working set when shown: %.1f MiB (%llu bytes)",
                    static_cast<double>(*working_set) / (1024.0 * 1024.0),
                    static_cast<unsigned long long>(*working_set));
      report_.figure(line);
    } else {
      report_.figure("working set when shown: not measured (the page was not shown)");
    }
  }

  Report& report_;
  const Clock::time_point started_;
  const Clock::time_point checks_end_;
  // Members are destroyed in reverse order, so declaring Winsock ahead of the trap keeps it
  // running until the trap has gone.
  std::unique_ptr<Winsock> winsock_;
  std::unique_ptr<ConnectionTrap> trap_;
  unsigned short refused_port_ = 0;
  std::unique_ptr<Poster> poster_;
  std::unique_ptr<Recorder> recorder_;
  std::wstring data_folder_;
  // Declared after the recorder and so destroyed before it, since the window's callbacks reach
  // into the recorder.
  std::unique_ptr<win::WebView2Window> window_;

  // These three carry the outside navigation from leave_for_outside_host() to
  // conclude_outside_host(), across the checks that run in between.
  std::string outside_url_;
  bool outside_handed_ = false;
  std::optional<std::string> outside_stayed_at_;
};

}  // namespace

// Returns the exit status, while the details go into `report`. The time for the checks starts with
// this call, even if `started` lies earlier.
int run_checks(Report& report, Clock::time_point started) {
  Run run(report, started);
  return run.execute();
}

}  // namespace velmora::selfcheck
