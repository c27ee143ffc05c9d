/*
 * Tests the rules that decide where an address may be shown. Tables of addresses go through
 * decide_navigation, for a page loading in the window, and decide_new_window, for a page asking
 * for another window. Both use fixed hosts, and one last check of the first function uses the
 * built-in rules. The two functions differ on purpose in the cases below: sign-in pages and
 * about:blank may load in the window but get no new one, and the Workspace path is matched more
 * loosely for pop-ups. A change to the rules should be tried against both sets of tables.
 */
#include "web/navigation_policy.h"

#include <gtest/gtest.h>

#include <ostream>

#include "config/configuration.h"

namespace velmora {
namespace {

// Fixed hosts, so the cases read the same whatever hosts a build compiles in.
const NavigationRules kRules{
    .workspace_host = "ws.test",
    .github_host = "github.com",
    .google_host = "accounts.google.com",
    .discord_host = "discord.com",
    .auth_service_domain = "supabase.co",
};

// The outcomes in short form. Stay is the action Allow; the other three also fix what browser_url
// must hold.
enum class Expect { Stay, Browser, Workspace, Refused };

struct NavigationCase {
  const char* url;
  Expect expect;
};

// GoogleTest uses this to print a parameter, so a failing case shows its address. It has to stay
// in the namespace of the type to be found.
std::ostream& operator<<(std::ostream& out, const NavigationCase& c) {
  return out << c.url;
}

class DecideNavigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(DecideNavigation, KeepsRedirectsOrHandsOver) {
  const auto url = Url::split(GetParam().url);
  // An address that does not split is a mistake in the table, and the verdict below could not be
  // computed from it.
  ASSERT_TRUE(url);
  const NavigationVerdict verdict = decide_navigation(kRules, *url);
  switch (GetParam().expect) {
    case Expect::Stay:
      // browser_url is left unchecked here, as nothing is handed over.
      EXPECT_EQ(verdict.action, NavigationAction::Allow);
      break;
    case Expect::Workspace:
      // Nothing goes to the browser: the window itself moves to the Workspace.
      EXPECT_EQ(verdict.action, NavigationAction::RedirectToWorkspace);
      EXPECT_EQ(verdict.browser_url, "");
      break;
    case Expect::Refused:
      EXPECT_EQ(verdict.action, NavigationAction::Refuse);
      EXPECT_EQ(verdict.browser_url, "");
      break;
    case Expect::Browser:
      // The browser gets the whole address, query and fragment included.
      EXPECT_EQ(verdict.action, NavigationAction::OpenInBrowser);
      EXPECT_EQ(verdict.browser_url, GetParam().url);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShellPages, DecideNavigation,
    testing::Values(NavigationCase{"about:blank", Expect::Stay},
                    NavigationCase{"about:srcdoc", Expect::Stay},
                    NavigationCase{"data:text/html,<p>oi</p>", Expect::Stay},
                    NavigationCase{"https://example.org/", Expect::Browser},
                    NavigationCase{"http://example.org:8080/a?b#c", Expect::Browser},
                    // Without a host and not local: the window never shows them.
                    NavigationCase{"mailto:ana@example.org", Expect::Browser},
                    // Nor does the desktop get schemes that reach local files or
                    // other programs.
                    NavigationCase{"blob:https://ws.test/4f1c", Expect::Refused},
                    NavigationCase{"file:///etc/passwd", Expect::Refused},
                    NavigationCase{"smb://files.example.org/share/run.sh", Expect::Refused},
                    NavigationCase{"ms-msdt:/id PCWDiagnostic", Expect::Refused},
                    NavigationCase{"tel:+5511999999999", Expect::Refused}));

// Three kinds of match are told apart. Pages such as "/workspace" and "/mfa" match whole or when
// followed by "/", so "/mfa/" stays but "/mfa2" leaves. Folders such as "/api/" and "/_next/" need
// their "/", so "/api" alone leaves. The rest of the host, "/precos" for one, belongs to the
// browser. Case counts, and "%2F" is not taken for a "/".
INSTANTIATE_TEST_SUITE_P(
    WorkspacePages, DecideNavigation,
    testing::Values(NavigationCase{"https://ws.test/workspace", Expect::Stay},
                    NavigationCase{"https://ws.test/workspace/", Expect::Stay},
                    NavigationCase{"https://ws.test/workspace/anything", Expect::Stay},
                    NavigationCase{"https://ws.test/workspace?x=1", Expect::Stay},
                    NavigationCase{"https://ws.test/workspace#y", Expect::Stay},
                    NavigationCase{"https://ws.test/workspacex", Expect::Browser},
                    NavigationCase{"https://ws.test/Workspace", Expect::Browser},
                    // Paths are compared as serialised, percent-encoding and all.
                    NavigationCase{"https://ws.test/workspace%2Fx", Expect::Browser},
                    NavigationCase{"https://ws.test/api/anything", Expect::Stay},
                    NavigationCase{"https://ws.test/auth/callback", Expect::Stay},
                    NavigationCase{"https://ws.test/api", Expect::Browser},
                    NavigationCase{"https://ws.test/auth", Expect::Browser},
                    NavigationCase{"https://ws.test/mfa", Expect::Stay},
                    NavigationCase{"https://ws.test/mfa/", Expect::Stay},
                    NavigationCase{"https://ws.test/login/x", Expect::Stay},
                    NavigationCase{"https://ws.test/mfa2", Expect::Browser},
                    NavigationCase{"https://ws.test/login-x", Expect::Browser},
                    NavigationCase{"https://ws.test/login?next=%2Fworkspace", Expect::Stay},
                    NavigationCase{"https://ws.test/cadastro", Expect::Stay},
                    NavigationCase{"https://ws.test/verificar/abc", Expect::Stay},
                    NavigationCase{"https://ws.test/esqueci-senha", Expect::Stay},
                    NavigationCase{"https://ws.test/redefinir-senha/tok", Expect::Stay},
                    NavigationCase{"https://ws.test/_next/static/app.js", Expect::Stay},
                    NavigationCase{"https://ws.test/assets/logo.svg", Expect::Stay},
                    NavigationCase{"https://ws.test/_next", Expect::Browser},
                    NavigationCase{"https://ws.test/precos", Expect::Browser}));

// Entry paths are compared after their trailing slashes are dropped and without query or fragment:
// "/app/?x=1#top" has the path "/app/", which becomes "/app" and moves the window to the
// Workspace. Only the end is trimmed, so "//app" is a different path, and so is "/chat/123", which
// goes on after an entry path. "%61pp" is not decoded to "app".
INSTANTIATE_TEST_SUITE_P(
    EntryPaths, DecideNavigation,
    testing::Values(NavigationCase{"https://ws.test/", Expect::Workspace},
                    NavigationCase{"https://ws.test///", Expect::Workspace},
                    NavigationCase{"https://ws.test/?ref=email", Expect::Workspace},
                    NavigationCase{"https://ws.test/app", Expect::Workspace},
                    NavigationCase{"https://ws.test/app/", Expect::Workspace},
                    NavigationCase{"https://ws.test/app/?x=1#top", Expect::Workspace},
                    NavigationCase{"https://ws.test/app.html", Expect::Workspace},
                    NavigationCase{"https://ws.test/painel//", Expect::Workspace},
                    NavigationCase{"https://ws.test/painel.html?aba=2", Expect::Workspace},
                    NavigationCase{"https://ws.test/chat", Expect::Workspace},
                    NavigationCase{"https://ws.test/chat/", Expect::Workspace},
                    NavigationCase{"https://ws.test/chat/123", Expect::Browser},
                    NavigationCase{"https://ws.test/app/settings", Expect::Browser},
                    NavigationCase{"https://ws.test//app", Expect::Browser},
                    NavigationCase{"https://ws.test/%61pp", Expect::Browser}));

// Neither the scheme nor the port is looked at.
INSTANTIATE_TEST_SUITE_P(
    SchemeAndPort, DecideNavigation,
    testing::Values(NavigationCase{"http://ws.test/workspace", Expect::Stay},
                    NavigationCase{"http://ws.test/app", Expect::Workspace},
                    NavigationCase{"http://ws.test/mfa2", Expect::Browser},
                    NavigationCase{"https://ws.test:8443/workspace/x", Expect::Stay},
                    NavigationCase{"https://ws.test:8443/chat/", Expect::Workspace},
                    NavigationCase{"http://ws.test:8080/precos", Expect::Browser},
                    NavigationCase{"wss://ws.test/api/socket", Expect::Stay},
                    NavigationCase{"http://accounts.google.com:8080/x", Expect::Stay}));

// Each sign-in host has its own rule. Any path of the Google host stays. For GitHub and Discord
// the start of the path decides, as plain text: "/loginx" and "/oauth2x" stay, while
// "/settings/login" leaves because the text is not at the start. The authentication domain is
// matched by its subdomains, at any depth and with any path.
INSTANTIATE_TEST_SUITE_P(
    SignIn, DecideNavigation,
    testing::Values(
        NavigationCase{"https://accounts.google.com/", Expect::Stay},
        NavigationCase{"https://accounts.google.com/o/oauth2/v2/auth?client_id=1", Expect::Stay},
        NavigationCase{"https://github.com/login", Expect::Stay},
        NavigationCase{"https://github.com/login/oauth/authorize?client_id=1", Expect::Stay},
        NavigationCase{"https://github.com/sessions/two-factor", Expect::Stay},
        NavigationCase{"https://github.com/loginx", Expect::Stay},
        NavigationCase{"https://github.com/", Expect::Browser},
        NavigationCase{"https://github.com/velmora/app", Expect::Browser},
        NavigationCase{"https://github.com/settings/login", Expect::Browser},
        NavigationCase{"https://discord.com/oauth2/authorize?x=1", Expect::Stay},
        NavigationCase{"https://discord.com/oauth2x", Expect::Stay},
        NavigationCase{"https://discord.com/login", Expect::Stay},
        NavigationCase{"https://discord.com/api/oauth2/token", Expect::Stay},
        NavigationCase{"https://discord.com/api/v9/users", Expect::Browser},
        NavigationCase{"https://discord.com/channels/1", Expect::Browser},
        NavigationCase{"https://discord.com/", Expect::Browser},
        NavigationCase{"https://abcd.supabase.co/auth/v1/authorize", Expect::Stay},
        NavigationCase{"https://a.b.supabase.co/", Expect::Stay},
        // A sign-in host's paths are not the Workspace's entry paths.
        NavigationCase{"https://accounts.google.com/app", Expect::Stay}));

// Hosts that merely resemble the allowed ones leave the window. "evilsupabase.co" ends in
// "supabase.co" but has no dot before it, and the bare "supabase.co" has no subdomain. The other
// hosts must match whole, so "gist.github.com" and a name with a final dot are different hosts.
INSTANTIATE_TEST_SUITE_P(
    Lookalikes, DecideNavigation,
    testing::Values(NavigationCase{"https://supabase.co/auth/v1/authorize", Expect::Browser},
                    NavigationCase{"https://evilsupabase.co/", Expect::Browser},
                    NavigationCase{"https://abcd.supabase.co.evil.test/", Expect::Browser},
                    NavigationCase{"https://abcd.supabase.co./", Expect::Browser},
                    NavigationCase{"https://www.accounts.google.com/", Expect::Browser},
                    NavigationCase{"https://accounts.google.com./", Expect::Browser},
                    NavigationCase{"https://accounts.google.com.evil.test/", Expect::Browser},
                    NavigationCase{"https://gist.github.com/login", Expect::Browser},
                    NavigationCase{"https://github.com./login", Expect::Browser},
                    NavigationCase{"https://discord.com./oauth2", Expect::Browser},
                    NavigationCase{"https://ptb.discord.com/oauth2", Expect::Browser},
                    NavigationCase{"https://www.ws.test/workspace", Expect::Browser},
                    NavigationCase{"https://ws.test./workspace", Expect::Browser},
                    NavigationCase{"https://ws.test.evil.test/app", Expect::Browser}));

// Has a suite name of its own because GoogleTest does not let TEST and TEST_P share one. It runs
// the rules compiled into the program, which must at least let the window load its start page and
// then the Workspace.
TEST(DecideNavigationBuiltIn, KeepsTheStartPageAndTheWorkspace) {
  const NavigationRules rules = NavigationRules::built_in();
  for (const std::string& text : {start_page_url(), workspace_url()}) {
    const auto url = Url::split(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(decide_navigation(rules, *url).action, NavigationAction::Allow) << text;
  }
}

// Unlike NavigationCase this holds the browser address itself, because the marker is removed from
// it and the result can differ from the input.
struct NewWindowCase {
  const char* url;
  NewWindowAction action;
  const char* browser_url;  // Empty for a pop-up.
};

// Again for the failure messages: the address is what names the case.
std::ostream& operator<<(std::ostream& out, const NewWindowCase& c) {
  return out << c.url;
}

class DecideNewWindow : public testing::TestWithParam<NewWindowCase> {};

TEST_P(DecideNewWindow, OpensAPopUpOrHandsOver) {
  const auto url = Url::split(GetParam().url);
  ASSERT_TRUE(url);
  const NewWindowVerdict verdict = decide_new_window(kRules, *url);
  EXPECT_EQ(verdict.action, GetParam().action);
  // Checked for each action, so a pop-up or a refusal must leave the address empty.
  EXPECT_EQ(verdict.browser_url, GetParam().browser_url);
}

// Short names keep the table below readable.
constexpr auto kPopup = NewWindowAction::AllowPopup;
constexpr auto kBrowser = NewWindowAction::OpenInBrowser;
constexpr auto kRefused = NewWindowAction::Refuse;

INSTANTIATE_TEST_SUITE_P(
    Cases, DecideNewWindow,
    testing::Values(
        // The marker sends the address to the browser without it, whatever the host.
        NewWindowCase{"https://ws.test/workspace#velmora-ia-web", kBrowser,
                      "https://ws.test/workspace"},
        NewWindowCase{"https://example.org/p?q=1#velmora-ia-web", kBrowser,
                      "https://example.org/p?q=1"},
        NewWindowCase{"https://accounts.google.com/#velmora-ia-web", kBrowser,
                      "https://accounts.google.com/"},
        NewWindowCase{"mailto:ana@example.org#velmora-ia-web", kBrowser, "mailto:ana@example.org"},
        NewWindowCase{"file:///tmp/x.desktop#velmora-ia-web", kRefused, ""},
        NewWindowCase{"file:///tmp/x.desktop", kRefused, ""},
        NewWindowCase{"about:blank", kRefused, ""},
        // Anything else in the fragment is no marker.
        NewWindowCase{"https://ws.test/workspace#VELMORA-IA-WEB", kPopup, ""},
        NewWindowCase{"https://ws.test/workspace#velmora-ia-web2", kPopup, ""},
        NewWindowCase{"https://example.org/#Velmora-ia-web", kBrowser,
                      "https://example.org/#Velmora-ia-web"},
        NewWindowCase{"https://example.org/#velmora-ia-web/x", kBrowser,
                      "https://example.org/#velmora-ia-web/x"},
        NewWindowCase{"https://example.org/?velmora-ia-web", kBrowser,
                      "https://example.org/?velmora-ia-web"},
        // Pop-ups only for the Workspace, by a plain prefix of the path.
        NewWindowCase{"https://ws.test/workspace/anything", kPopup, ""},
        NewWindowCase{"https://ws.test/workspace", kPopup, ""},
        NewWindowCase{"https://ws.test/workspaces", kPopup, ""},
        NewWindowCase{"https://ws.test/workspace-x?y#z", kPopup, ""},
        NewWindowCase{"http://ws.test:8080/workspace/x", kPopup, ""},
        NewWindowCase{"https://ws.test/login", kBrowser, "https://ws.test/login"},
        NewWindowCase{"https://ws.test/", kBrowser, "https://ws.test/"},
        NewWindowCase{"https://www.ws.test/workspace", kBrowser, "https://www.ws.test/workspace"},
        // Sign-in pages stay in the window only as navigations, never as new windows.
        NewWindowCase{"https://accounts.google.com/o/oauth2/auth", kBrowser,
                      "https://accounts.google.com/o/oauth2/auth"},
        NewWindowCase{"https://github.com/login#x", kBrowser, "https://github.com/login#x"}));

}  // namespace
}  // namespace velmora
