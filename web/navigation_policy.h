#pragma once

// What the main window does with a top-level navigation or a request for a new
// window: keep the Workspace and its sign-in flows in the window, send every
// other address to the user's browser. Pure functions of the URL; the hooks in
// web/navigation_hooks.h carry the decisions out.

#include <string>
#include <string_view>

#include "base/url.h"

namespace velmora {

// The hosts the rules are made of. Hosts are compared exactly, as the engine
// hands them over (lower case, no port).
struct NavigationRules {
  std::string workspace_host;
  std::string github_host;
  std::string google_host;
  std::string discord_host;
  // Every subdomain of this domain stays in the window; the domain itself does not.
  std::string auth_service_domain;

  // The hosts this build compiles in.
  [[nodiscard]] static NavigationRules built_in();
};

enum class NavigationAction {
  Allow,
  // Cancel, and hand `browser_url` to the desktop's default handler.
  OpenInBrowser,
  // Cancel, and bring the window to the workspace URL instead.
  RedirectToWorkspace,
  // Cancel, and hand nothing over: the address has no business in the
  // window, and its scheme is not one a page may send to the desktop.
  Refuse,
};

struct NavigationVerdict {
  NavigationAction action;
  std::string browser_url;  // Set only for OpenInBrowser.
};

enum class NewWindowAction {
  // Let the engine open a pop-up window of its own.
  AllowPopup,
  // Open nothing in the shell; hand `browser_url` to the desktop's default handler.
  OpenInBrowser,
  // Open nothing anywhere (see NavigationAction::Refuse).
  Refuse,
};

struct NewWindowVerdict {
  NewWindowAction action;
  std::string browser_url;  // Set only for OpenInBrowser.
};

// The fragment with which the document script asks for an address to be
// opened in the browser.
inline constexpr std::string_view kOpenInWebMarker = "velmora-ia-web";

// Whether a page may have `url` handed to the desktop's default handler. Only
// web and mail addresses qualify: other schemes (file:, network shares,
// applications' own schemes) would let any page open local files or drive
// other programs with text of its choosing.
[[nodiscard]] bool may_hand_to_desktop(const Url& url);

[[nodiscard]] NavigationVerdict decide_navigation(const NavigationRules& rules, const Url& url);

[[nodiscard]] NewWindowVerdict decide_new_window(const NavigationRules& rules, const Url& url);

}  // namespace velmora
