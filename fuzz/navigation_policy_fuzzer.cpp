// The navigation decisions. A URL whose host is not on the in-window list
// (the Workspace, the sign-in hosts and the local origin) is never allowed
// to stay in the window, unless it is a document of the program's own
// (data:, about: or the local scheme); only the Workspace opens pop-ups;
// what goes to the desktop is a web or mail address, as it came or without
// the marker fragment, and anything else is refused rather than handed over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "config/build_settings.h"
#include "fuzz/fuzz_support.h"
#include "web/navigation_policy.h"

using namespace velmora;

namespace {

// The hosts that stay in the window, written out from the build's settings
// rather than taken from the rules under test. A host that is only the
// sign-in service's domain after a dot (".domain", an empty first label)
// counts as one of its subdomains, as the rules take it.
bool on_in_window_list(std::string_view host) {
  const std::string auth_suffix = "." + std::string(build::kAuthServiceDomain);
  return host == build::kWorkspaceHost || host == build::kGithubHost ||
         host == build::kGoogleHost || host == build::kDiscordHost || host == build::kLocalHost ||
         host.ends_with(auth_suffix);
}

bool is_own_document(const Url& url) {
  return url.scheme == "data" || url.scheme == "about" || url.scheme == build::kLocalScheme;
}

bool may_go_to_desktop(const Url& url) {
  return url.scheme == "https" || url.scheme == "http" || url.scheme == "mailto";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = Url::split(text);
  if (!url) return 0;
  const NavigationRules rules = NavigationRules::built_in();

  const NavigationVerdict navigation = decide_navigation(rules, *url);
  switch (navigation.action) {
    case NavigationAction::Allow:
      fuzz::require(on_in_window_list(url->host) || is_own_document(*url),
                    "a host off the in-window list stays in the window", text);
      break;
    case NavigationAction::RedirectToWorkspace:
      fuzz::require(url->host == build::kWorkspaceHost,
                    "an address of another host is taken for a Workspace door", text);
      break;
    case NavigationAction::OpenInBrowser:
      fuzz::require(may_go_to_desktop(*url), "an address of another scheme goes to the desktop",
                    text);
      fuzz::require(navigation.browser_url == text, "the browser gets another address", text);
      break;
    case NavigationAction::Refuse:
      fuzz::require(!may_go_to_desktop(*url), "a web address is refused instead of handed over",
                    text);
      break;
  }
  if (navigation.action != NavigationAction::OpenInBrowser) {
    fuzz::require(navigation.browser_url.empty(),
                  "a verdict names a browser address it does not use", text);
  }

  const NewWindowVerdict window = decide_new_window(rules, *url);
  switch (window.action) {
    case NewWindowAction::AllowPopup:
      fuzz::require(url->host == build::kWorkspaceHost, "a pop-up opens off the Workspace", text);
      fuzz::require(url->fragment != kOpenInWebMarker, "a pop-up opens for the browser marker",
                    text);
      break;
    case NewWindowAction::OpenInBrowser: {
      fuzz::require(may_go_to_desktop(*url), "a new window of another scheme goes to the desktop",
                    text);
      const bool marked = url->fragment == kOpenInWebMarker;
      fuzz::require(window.browser_url == (marked ? url->without_fragment() : std::string(text)),
                    "the browser gets another address for a new window", text);
      break;
    }
    case NewWindowAction::Refuse:
      fuzz::require(!may_go_to_desktop(*url), "a new web window is refused instead of handed over",
                    text);
      break;
  }
  return 0;
}
