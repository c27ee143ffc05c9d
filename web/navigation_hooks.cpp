/*
 * Carries out the navigation policy's verdicts: each hook asks for one, performs its side effect,
 * and tells the engine whether to go on. An address handed to the browser is also cancelled or
 * denied here, so it does not open in both places.
 */
#include "web/navigation_hooks.h"

#include "web/navigation_policy.h"
#include "window/main_window.h"

namespace velmora {
namespace {

// Nobody could act on a failure here: the window simply stays where it is.
void open_in_browser(const AppHandle& app, std::string_view url) {
  (void)app->url_opener().open(url);
}

}  // namespace

platform::NavigationDecision navigation_hook(const AppHandle& app, const Url& url) {
  const NavigationVerdict verdict = decide_navigation(NavigationRules::built_in(), url);
  switch (verdict.action) {
    case NavigationAction::Allow:
      return platform::NavigationDecision::Allow;
    case NavigationAction::RedirectToWorkspace:
      // The navigation this starts passes through this hook again, so the policy must allow the
      // workspace URL itself, or the redirect would repeat.
      start_workspace_redirect(app);
      return platform::NavigationDecision::Cancel;
    case NavigationAction::OpenInBrowser:
      open_in_browser(app, verdict.browser_url);
      return platform::NavigationDecision::Cancel;
    case NavigationAction::Refuse:
      return platform::NavigationDecision::Cancel;
  }
  return platform::NavigationDecision::Cancel;
}

platform::NewWindowDecision new_window_hook(const AppHandle& app, const Url& url) {
  const NewWindowVerdict verdict = decide_new_window(NavigationRules::built_in(), url);
  switch (verdict.action) {
    case NewWindowAction::AllowPopup:
      return platform::NewWindowDecision::Allow;
    case NewWindowAction::OpenInBrowser:
      open_in_browser(app, verdict.browser_url);
      return platform::NewWindowDecision::Deny;
    case NewWindowAction::Refuse:
      return platform::NewWindowDecision::Deny;
  }
  return platform::NewWindowDecision::Deny;
}

void open_link_in_browser(const AppHandle& app, const Url& url) {
  // The navigation verdict is not consulted, so even an address that would stay in the window goes
  // to the browser.
  if (may_hand_to_desktop(url)) open_in_browser(app, url.text);
}

void start_workspace_redirect(const AppHandle& app) {
  // The task holds its own copy of the handle, because the caller's reference may be gone when it
  // runs.
  app->tasks().spawn([app] {
    // Windows live on the main thread, so the task only asks the event loop
    // to look the window up and navigate it.
    app->post([](Application& running) {
      // Looked up only now, since the window may have closed while the request was queued; then
      // nothing happens.
      platform::WebWindow* window = running.find_window(kMainWindowLabel);
      if (!window) return;
      const std::optional<Url> target = Url::split(workspace_url());
      if (!target) return;
      window->navigate(target->text);
    });
  });
}

}  // namespace velmora
