/*
 * Logs what the web view's hooks report and answers them with the verdicts of the program's
 * navigation policy. Events are appended to plain vectors and counters, which the lookup methods
 * search afterwards by exact address. Nothing is locked, so hooks and lookups belong on one
 * thread. Titles that parse as page reports are also kept as such, and the first of them fixes the
 * time and memory figures.
 */
#include "app/selfcheck/recorder.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>

#include "config/configuration.h"
#include "web/page_load.h"

namespace velmora::selfcheck {

// The hooks capture this object's address, so the Recorder must stay in place and outlive whatever
// holds them.
platform::WebViewHooks Recorder::hooks() {
  platform::WebViewHooks hooks;
  hooks.navigation = [this](const Url& url) { return navigation(url); };
  hooks.new_window = [this](const Url& url) { return new_window(url); };
  hooks.page_load = [this](platform::WebWindow& window, const Url& url, platform::LoadEvent event) {
    // Recorded before the program's hook runs, since that hook may start another navigation.
    if (event == platform::LoadEvent::Finished) finished_loads_.push_back(url.text);
    // The program's own hook: it sends the engine's error page back to the
    // start page.
    page_load_hook(window, url, event);
  };
  hooks.title_changed = [this](platform::WebWindow&, std::string_view title) {
    title_changed(title);
  };
  hooks.zoom_changed = [this](double) { ++zoom_changes_; };
  hooks.can_open_in_browser = may_hand_to_desktop;
  hooks.open_in_browser = [this](const Url& url) { handed_to_browser_.push_back(url.text); };
  return hooks;
}

platform::NavigationDecision Recorder::navigation(const Url& url) {
  const NavigationVerdict verdict = decide_navigation(NavigationRules::built_in(), url);
  // Logged before the verdict is acted on, so cancelled navigations are found by navigation_to as
  // well.
  navigations_.push_back({url.text, verdict.action});
  switch (verdict.action) {
    case NavigationAction::Allow:
      return platform::NavigationDecision::Allow;
    case NavigationAction::RedirectToWorkspace:
      // As the program does it: the new navigation starts after this hook
      // has returned to the engine.
      poster_.post([this] {
        // The window is asked for when the task runs, not when it is posted, because it may have
        // closed in between; then nothing happens.
        if (platform::WebWindow* window = window_()) window->navigate(workspace_url());
      });
      return platform::NavigationDecision::Cancel;
    case NavigationAction::OpenInBrowser:
      // The verdict's address is kept, not the requested one, so handed_to_browser has to be asked
      // for the address the policy chose.
      handed_to_browser_.push_back(verdict.browser_url);
      return platform::NavigationDecision::Cancel;
    case NavigationAction::Refuse:
      return platform::NavigationDecision::Cancel;
  }
  // Reached only by an action outside the cases above, which is cancelled too.
  return platform::NavigationDecision::Cancel;
}

platform::NewWindowDecision Recorder::new_window(const Url& url) {
  const NewWindowVerdict verdict = decide_new_window(NavigationRules::built_in(), url);
  new_windows_.push_back({url.text, verdict.action});
  switch (verdict.action) {
    case NewWindowAction::AllowPopup:
      return platform::NewWindowDecision::Allow;
    case NewWindowAction::OpenInBrowser:
      handed_to_browser_.push_back(verdict.browser_url);
      return platform::NewWindowDecision::Deny;
    case NewWindowAction::Refuse:
      return platform::NewWindowDecision::Deny;
  }
  return platform::NewWindowDecision::Deny;
}

void Recorder::title_changed(std::string_view title) {
  titles_.emplace_back(title);
  const std::optional<PageReport> page = parse_page_report(title);
  if (!page) return;
  // True just for the first report, as the push below fills the list. Later showings therefore
  // leave the time and the working set alone, and a failed memory query leaves the latter empty.
  if (reports_.empty()) {
    shown_at_ = Clock::now();
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
      working_set_ = memory.WorkingSetSize;
    }
  }
  reports_.push_back(*page);
}

// Counts before serving, so the first top page carries serial 1. For the requests page, frame,
// page the pages get serials 1 and 2, and local_requests() answers 3. An address that cannot be
// split counts as a page, though serve_page answers it with an error.
Result<LocalResponse> Recorder::serve(std::string_view url) {
  const std::optional<Url> parsed = Url::split(url);
  if (parsed && parsed->path == kFramePath) {
    ++frames_served_;
  } else {
    ++pages_served_;
  }
  return serve_page(url, pages_served_);
}

void Recorder::milestone(win::EngineMilestone milestone) {
  auto& at = milestone == win::EngineMilestone::EnvironmentReady ? environment_at_ : controller_at_;
  // Keeps the first time; a repeated milestone does not move it.
  if (!at) at = Clock::now();
}

// Passing an earlier navigations().size() as `from` finds only what came since; a `from` at or
// past the end finds nothing. The pointer leads into the vector, so it must not be kept while
// messages are pumped: another navigation may move the entries.
const NavigationSeen* Recorder::navigation_to(std::string_view url, size_t from) const {
  for (size_t at = from; at < navigations_.size(); ++at) {
    if (navigations_[at].url == url) return &navigations_[at];
  }
  return nullptr;
}

// Answers the earliest request for this address, and its pointer is likewise good only until the
// next new-window request is logged.
const NewWindowSeen* Recorder::new_window_for(std::string_view url) const {
  const auto found = std::find_if(new_windows_.begin(), new_windows_.end(),
                                  [&](const NewWindowSeen& seen) { return seen.url == url; });
  return found == new_windows_.end() ? nullptr : &*found;
}

bool Recorder::handed_to_browser(std::string_view url) const {
  return std::find(handed_to_browser_.begin(), handed_to_browser_.end(), url) !=
         handed_to_browser_.end();
}

bool Recorder::load_finished(std::string_view url) const {
  return std::find(finished_loads_.begin(), finished_loads_.end(), url) != finished_loads_.end();
}

}  // namespace velmora::selfcheck
