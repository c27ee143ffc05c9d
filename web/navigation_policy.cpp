#include "web/navigation_policy.h"

#include <algorithm>
#include <array>
#include <span>

#include "config/build_settings.h"
#include "web/local_url.h"

namespace velmora {
namespace {

// Workspace addresses that are doors into the application rather than pages of
// it; they are replaced by the workspace URL.
constexpr std::array<std::string_view, 6> kEntryPaths = {
    "/", "/app", "/app.html", "/painel", "/painel.html", "/chat",
};

// Workspace paths that stay in the window. An entry ending in "/" covers
// everything below it; any other entry covers itself and whatever lies below
// it after a "/", so "/mfa" does not let "/mfa2" through.
constexpr std::array<std::string_view, 11> kInWindowPaths = {
    "/workspace", "/login",         "/cadastro",        "/auth/",  "/api/",    "/mfa",
    "/verificar", "/esqueci-senha", "/redefinir-senha", "/_next/", "/assets/",
};

constexpr std::array<std::string_view, 2> kGithubSignInPrefixes = {"/login", "/sessions"};
constexpr std::array<std::string_view, 3> kDiscordSignInPrefixes = {"/oauth2", "/login",
                                                                    "/api/oauth2"};

bool begins_with_any(std::string_view path, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return path.starts_with(prefix); });
}

bool matches_in_window_path(std::string_view path, std::string_view entry) {
  if (entry.ends_with('/')) return path.starts_with(entry);
  if (!path.starts_with(entry)) return false;
  return path.size() == entry.size() || path[entry.size()] == '/';
}

bool is_sign_in_address(const NavigationRules& rules, std::string_view host,
                        std::string_view path) {
  // Only a subdomain counts: the suffix includes the dot in front of the domain.
  const std::string auth_suffix = "." + rules.auth_service_domain;
  if (host.ends_with(auth_suffix)) return true;
  if (host == rules.github_host && begins_with_any(path, kGithubSignInPrefixes)) return true;
  if (host == rules.google_host) return true;
  if (host == rules.discord_host && begins_with_any(path, kDiscordSignInPrefixes)) return true;
  return false;
}

std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path.empty() ? std::string_view("/") : path;
}

}  // namespace

bool may_hand_to_desktop(const Url& url) {
  return url.scheme == "https" || url.scheme == "http" || url.scheme == "mailto";
}

NavigationRules NavigationRules::built_in() {
  return NavigationRules{
      .workspace_host = std::string(build::kWorkspaceHost),
      .github_host = std::string(build::kGithubHost),
      .google_host = std::string(build::kGoogleHost),
      .discord_host = std::string(build::kDiscordHost),
      .auth_service_domain = std::string(build::kAuthServiceDomain),
  };
}

NavigationVerdict decide_navigation(const NavigationRules& rules, const Url& url) {
  if (is_local_url(url)) return {NavigationAction::Allow, {}};

  const std::string_view host = url.host;
  const std::string_view path = url.path;
  if (is_sign_in_address(rules, host, path)) return {NavigationAction::Allow, {}};

  if (host == rules.workspace_host) {
    const std::string_view trimmed = without_trailing_slashes(path);
    if (std::find(kEntryPaths.begin(), kEntryPaths.end(), trimmed) != kEntryPaths.end()) {
      return {NavigationAction::RedirectToWorkspace, {}};
    }
    for (const std::string_view entry : kInWindowPaths) {
      if (matches_in_window_path(path, entry)) return {NavigationAction::Allow, {}};
    }
  }
  if (!may_hand_to_desktop(url)) return {NavigationAction::Refuse, {}};
  return {NavigationAction::OpenInBrowser, url.text};
}

NewWindowVerdict decide_new_window(const NavigationRules& rules, const Url& url) {
  // Whatever the host, the marker asks for the browser, and the browser gets
  // the address without it.
  if (url.fragment && *url.fragment == kOpenInWebMarker) {
    if (!may_hand_to_desktop(url)) return {NewWindowAction::Refuse, {}};
    return {NewWindowAction::OpenInBrowser, url.without_fragment()};
  }
  if (url.host == rules.workspace_host && url.path.starts_with("/workspace")) {
    return {NewWindowAction::AllowPopup, {}};
  }
  if (!may_hand_to_desktop(url)) return {NewWindowAction::Refuse, {}};
  return {NewWindowAction::OpenInBrowser, url.text};
}

}  // namespace velmora
