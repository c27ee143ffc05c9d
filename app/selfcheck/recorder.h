#pragma once

// What the window told the self-check during a run: every navigation and
// new-window request with the program's verdict on it, the addresses handed
// to the (recording) browser opener, finished loads, titles and the reports
// of the self-check's pages, zoom changes, the engine's milestones, and the
// local origin's requests. The program's decisions are carried out as its
// own hooks carry them out.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/selfcheck/message_pump.h"
#include "app/selfcheck/pages.h"
#include "platform/web_window.h"
#include "platform/win/webview2_web_window.h"
#include "web/navigation_policy.h"

namespace velmora::selfcheck {

struct NavigationSeen {
  std::string url;
  NavigationAction action;
};

struct NewWindowSeen {
  std::string url;
  NewWindowAction action;
};

class Recorder {
 public:
  // `window` answers the window that an entry path sends to the workspace
  // URL (none once it is gone); `poster` runs that navigation after the hook.
  Recorder(Poster& poster, std::function<platform::WebWindow*()> window)
      : poster_(poster), window_(std::move(window)) {}

  [[nodiscard]] platform::WebViewHooks hooks();
  [[nodiscard]] Result<LocalResponse> serve(std::string_view url);
  void milestone(win::EngineMilestone milestone);

  [[nodiscard]] const std::vector<PageReport>& reports() const { return reports_; }
  [[nodiscard]] const std::vector<NavigationSeen>& navigations() const { return navigations_; }
  [[nodiscard]] const std::vector<std::string>& titles() const { return titles_; }
  // The first navigation to `url` at or after index `from`.
  [[nodiscard]] const NavigationSeen* navigation_to(std::string_view url, size_t from = 0) const;
  [[nodiscard]] const NewWindowSeen* new_window_for(std::string_view url) const;
  [[nodiscard]] bool handed_to_browser(std::string_view url) const;
  [[nodiscard]] bool load_finished(std::string_view url) const;
  [[nodiscard]] int zoom_changes() const { return zoom_changes_; }
  [[nodiscard]] int local_requests() const { return pages_served_ + frames_served_; }
  [[nodiscard]] int pages_served() const { return pages_served_; }
  [[nodiscard]] const std::optional<Clock::time_point>& environment_at() const {
    return environment_at_;
  }
  [[nodiscard]] const std::optional<Clock::time_point>& controller_at() const {
    return controller_at_;
  }
  [[nodiscard]] const std::optional<Clock::time_point>& shown_at() const { return shown_at_; }
  // The process's working set when the first page report came.
  [[nodiscard]] const std::optional<size_t>& working_set_when_shown() const { return working_set_; }

 private:
  [[nodiscard]] platform::NavigationDecision navigation(const Url& url);
  [[nodiscard]] platform::NewWindowDecision new_window(const Url& url);
  void title_changed(std::string_view title);

  Poster& poster_;
  std::function<platform::WebWindow*()> window_;
  std::vector<NavigationSeen> navigations_;
  std::vector<NewWindowSeen> new_windows_;
  // The recording opener: the program would start the user's browser.
  std::vector<std::string> handed_to_browser_;
  std::vector<std::string> finished_loads_;
  std::vector<std::string> titles_;
  std::vector<PageReport> reports_;
  int zoom_changes_ = 0;
  int pages_served_ = 0;
  int frames_served_ = 0;
  std::optional<Clock::time_point> environment_at_;
  std::optional<Clock::time_point> controller_at_;
  std::optional<Clock::time_point> shown_at_;
  std::optional<size_t> working_set_;
};

}  // namespace velmora::selfcheck
