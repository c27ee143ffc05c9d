// The manifest and the check's decision, with the HTTP exchanges scripted so
// that each case shows one rule. The same paths run against a real TLS
// server in update_client_https_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "config/configuration.h"
#include "update/manifest.h"
#include "update/strict_json.h"
#include "update/update_client.h"
#include "update/update_url.h"

namespace velmora {
namespace {

using testing::HasSubstr;

// Answers each URL as scripted: a status and body, or no response at all.
class ScriptedHttp final : public HttpClient {
 public:
  // Written as {status, body, failure} in the cases. When failure is set, the status and body are
  // ignored.
  struct Answer {
    int status = 200;
    std::string body;
    std::optional<std::string> failure;  // No response: this error instead.
  };

  Result<HttpResponse> get(const HttpRequest& request) override {
    // Recorded before the lookup, so requests that fail or were not scripted still count in the
    // tests' checks.
    requests.push_back(request);
    const auto it = answers.find(request.url);
    // An unexpected URL comes back as an ordinary error that names it, so it appears in the
    // failing test's message.
    if (it == answers.end()) return Error("unscripted url " + request.url);
    if (it->second.failure) return Error(*it->second.failure);
    HttpResponse response;
    response.status = it->second.status;
    // No redirect is followed here: the final URL is the requested one, and a scripted 302 reaches
    // the client as it is.
    response.final_url = request.url;
    response.body.assign(it->second.body.begin(), it->second.body.end());
    return response;
  }

  std::map<std::string, Answer> answers;
  std::vector<HttpRequest> requests;
};

constexpr const char* kEndpoint = "https://updates.test/latest.json";

// Only the endpoints are filled in; the other settings keep their defaults, so these tests do not
// depend on a public key.
UpdaterSettings settings_with(std::vector<std::string> endpoints) {
  UpdaterSettings settings;
  settings.endpoints = std::move(endpoints);
  return settings;
}

// 5.5.4 is the running version that every announced version is compared with, and it also appears
// in the user agent and in filled endpoints.
ProgramFacts facts_for(PlatformFacts platform) {
  return ProgramFacts{"VELMORA IA", "5.5.4", platform, {}, "/tmp"};
}

// outcome has three states: an error, a success without a record when there is no update, and a
// success with the record. http is kept so that a test can inspect the requests after the client
// is gone.
struct Checked {
  Result<std::optional<UpdateRecord>> outcome;
  std::shared_ptr<ScriptedHttp> http;
};

// Without an installer kind the default platform looks for the single key "windows-x86_64".
// Endpoints are asked in the order given, while the map only provides their answers.
Checked check_with(std::map<std::string, ScriptedHttp::Answer> answers,
                   std::vector<std::string> endpoints = {kEndpoint},
                   PlatformFacts platform = windows_platform(std::nullopt)) {
  auto http = std::make_shared<ScriptedHttp>();
  http->answers = std::move(answers);
  auto client = UpdateClient::prepare(settings_with(std::move(endpoints)), facts_for(platform),
                                      std::string("/opt/velmora/velmora-ia"), http);
  // An error from prepare is reported as the check's outcome, so callers have one place to look.
  if (!client) return Checked{client.error(), http};
  return Checked{client->check(), http};
}

Checked check_manifest(const std::string& manifest,
                       PlatformFacts platform = windows_platform(std::nullopt)) {
  return check_with({{kEndpoint, {200, manifest, {}}}}, {kEndpoint}, platform);
}

// The version is inserted as it is, so it must not contain quotes or backslashes. There is no
// platforms member, which makes the top-level url and signature apply to whichever platform asks.
std::string dynamic_manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","url":"https://updates.test/p.zip","signature":"c2ln"})";
}

// --- The decision: which versions are offered -----------------------------

struct VersionCase {
  const char* announced;
  const char* offered;  // Null: no update.
};

class CheckDecision : public testing::TestWithParam<VersionCase> {};

TEST_P(CheckDecision, OffersOnlyStrictlyNewerVersions) {
  const auto checked = check_manifest(dynamic_manifest(GetParam().announced));
  // Not offering an update is still a success, so an error here means that the manifest was not
  // accepted, whatever the version.
  ASSERT_TRUE(checked.outcome) << checked.outcome.error().message();
  if (!GetParam().offered) {
    EXPECT_FALSE(checked.outcome->has_value());
  } else {
    ASSERT_TRUE(checked.outcome->has_value());
    EXPECT_EQ((*checked.outcome)->version, GetParam().offered);
  }
}

// Leading "v" letters are dropped before comparing and do not appear in the offered version. A
// pre-release ranks below its release, so 5.5.4-rc.1 is not offered, while 5.5.5-beta.1 is newer
// than 5.5.4. Build text counts as well: 5.5.4+build.2 is offered although the three numbers are
// equal. 4.99.99 shows that the numbers are compared from the left and not by size alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDecision,
    testing::Values(VersionCase{"5.5.4", nullptr}, VersionCase{"v5.5.4", nullptr},
                    VersionCase{"vvv5.5.4", nullptr}, VersionCase{"5.5.3", nullptr},
                    VersionCase{"5.5.4-rc.1", nullptr}, VersionCase{"4.99.99", nullptr},
                    VersionCase{"5.5.5", "5.5.5"}, VersionCase{"v5.6.0", "5.6.0"},
                    VersionCase{"5.5.5-beta.1", "5.5.5-beta.1"},
                    VersionCase{"5.5.4+build.2", "5.5.4+build.2"},
                    VersionCase{"vv6.0.0-rc.1+x", "6.0.0-rc.1+x"}));

// The unknown member "extra" is ignored. The date is kept both as the text received and as parsed
// fields, and the "v" of the version is gone.
TEST(Check, RecordCarriesTheManifestsFields) {
  const auto checked =
      check_manifest(R"({"version":"v5.6.0","notes":"Correções","pub_date":"2024-05-01T12:00:00Z",)"
                     R"("url":"https://updates.test/p.zip","signature":"c2ln","extra":[1,2]})");
  ASSERT_TRUE(checked.outcome && checked.outcome->has_value());
  const UpdateRecord& record = **checked.outcome;
  EXPECT_EQ(record.version, "5.6.0");
  EXPECT_EQ(record.notes, "Correções");
  EXPECT_EQ(record.pub_date_text, "2024-05-01T12:00:00Z");
  ASSERT_TRUE(record.pub_date);
  EXPECT_EQ(record.pub_date->hour, 12);
  EXPECT_EQ(record.download_url, "https://updates.test/p.zip");
  EXPECT_EQ(record.signature, "c2ln");
}

TEST(Check, SendsJsonAcceptAndTheClientsUserAgent) {
  const auto checked = check_manifest(dynamic_manifest("5.5.4"));
  // The request is sent and carries the headers even though the answer offers nothing new.
  ASSERT_EQ(checked.http->requests.size(), 1u);
  const auto& headers = checked.http->requests[0].headers;
  EXPECT_THAT(headers,
              testing::Contains(std::pair<std::string, std::string>("Accept", "application/json")));
  EXPECT_THAT(headers, testing::Contains(std::pair<std::string, std::string>(
                           "User-Agent", "velmora-ia-updater/5.5.4")));
}

// --- Platforms: static and dynamic forms ----------------------------------

TEST(Check, StaticFormWinsOverTopLevelUrl) {
  // Three candidates are present, and the entry under this platform's key has to supply both url
  // and signature. Mixing it with the top-level pair would join a package with a signature that is
  // not its own.
  const auto checked = check_manifest(
      R"({"version":"5.6.0","url":"https://updates.test/top.zip","signature":"dG9w",)"
      R"("platforms":{"windows-x86_64":{"url":"https://updates.test/win.zip","signature":"d2lu"},)"
      R"("linux-x86_64":{"url":"https://updates.test/linux.deb","signature":"bGlu"}}})");
  ASSERT_TRUE(checked.outcome && checked.outcome->has_value());
  EXPECT_EQ((*checked.outcome)->download_url, "https://updates.test/win.zip");
  EXPECT_EQ((*checked.outcome)->signature, "d2lu");
}

TEST(Check, LinuxShellUsesItsOwnKey) {
  const auto checked = check_manifest(
      R"({"version":"5.6.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"dw=="},)"
      R"("linux-x86_64":{"url":"https://u.test/l.deb","signature":"bA=="}}})",
      linux_platform());
  ASSERT_TRUE(checked.outcome && checked.outcome->has_value());
  EXPECT_EQ((*checked.outcome)->download_url, "https://u.test/l.deb");
}

TEST(Check, InstallerKindKeyComesFirst) {
  // For an MSI install the keys are tried as "windows-x86_64-msi", then "windows-x86_64", whatever
  // their order in the manifest. Here the plain entry is written first and still loses.
  const std::string manifest =
      R"({"version":"5.6.0","platforms":{"windows-x86_64":{"url":"https://u.test/plain","signature":"cA=="},)"
      R"("windows-x86_64-msi":{"url":"https://u.test/msi","signature":"bQ=="}}})";
  const auto msi = check_manifest(manifest, windows_platform(InstallerKind::Msi));
  ASSERT_TRUE(msi.outcome && msi.outcome->has_value());
  EXPECT_EQ((*msi.outcome)->download_url, "https://u.test/msi");
  // A setup-program install falls back to the plain key.
  const auto setup = check_manifest(manifest, windows_platform(InstallerKind::SetupProgram));
  ASSERT_TRUE(setup.outcome && setup.outcome->has_value());
  EXPECT_EQ((*setup.outcome)->download_url, "https://u.test/plain");
}

TEST(Check, NoMatchingPlatformGivesTheFallbackText) {
  // The only entry is for the setup program, and a platform without that installer kind must not
  // pick it up. The message lists the keys that were tried, in the order of trying.
  const std::string manifest =
      R"({"version":"5.6.0","platforms":{"windows-x86_64-nsis":{"url":"https://u.test/n","signature":"bg=="}}})";
  const auto plain = check_manifest(manifest);
  ASSERT_FALSE(plain.outcome);
  EXPECT_EQ(plain.outcome.error().message(),
            "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
            "`platforms` object");
  const auto msi = check_manifest(manifest, windows_platform(InstallerKind::Msi));
  ASSERT_FALSE(msi.outcome);
  EXPECT_EQ(msi.outcome.error().message(),
            "None of the fallback platforms `[\"windows-x86_64-msi\", \"windows-x86_64\"]` were "
            "found in the response `platforms` object");
  const auto linux_shell = check_manifest(manifest, linux_platform());
  ASSERT_FALSE(linux_shell.outcome);
  EXPECT_THAT(linux_shell.outcome.error().message(), HasSubstr("`[\"linux-x86_64\"]`"));
}

TEST(Check, OlderOrEqualVersionNeedsNoEntryForThisPlatform) {
  // The version is compared before the platform is looked up. With 5.6.0 in place of 5.5.4 this
  // same manifest gives the fallback error.
  const auto checked = check_manifest(
      R"({"version":"5.5.4","platforms":{"windows-x86_64-nsis":{"url":"https://u.test/n","signature":"bg=="}}})");
  ASSERT_TRUE(checked.outcome);
  EXPECT_FALSE(checked.outcome->has_value());
}

// --- Manifest errors --------------------------------------------------------

struct ManifestErrorCase {
  const char* manifest;
  const char* error;
};

class ManifestErrors : public testing::TestWithParam<ManifestErrorCase> {};

TEST_P(ManifestErrors, FailTheCheckWithTheirText) {
  // Even an older version fails: the manifest is read whole before deciding.
  const auto checked = check_manifest(GetParam().manifest);
  ASSERT_FALSE(checked.outcome);
  // The text is compared whole, so a change of wording in the client has to be made here too. With
  // a single endpoint, the manifest's own error is what the check reports.
  EXPECT_EQ(checked.outcome.error().message(), GetParam().error);
}

// A null platforms counts as absent, so the top-level url is then required. Using one key twice is
// a "duplicate member", while "version" next to "name" is a "duplicate field", because both fill
// the version. Only a small "v" is dropped, so "V6.0.0" fails, and "1.0" lacks its third number.
// The case with 5.0.0 would not be offered anyway and still fails for its platforms array. In the
// last case the closing brace is the 20th character, hence column 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestErrors,
    testing::Values(
        ManifestErrorCase{R"({"version":"6.0.0"})",
                          "the `url` field was not set on the updater response"},
        ManifestErrorCase{R"({"version":"6.0.0","platforms":null,"signature":"cw=="})",
                          "the `url` field was not set on the updater response"},
        ManifestErrorCase{R"({"version":"6.0.0","url":"https://u.test/p"})",
                          "the `signature` field was not set on the updater response"},
        ManifestErrorCase{R"({"url":"https://u.test/p","signature":"cw=="})",
                          "missing field `version`"},
        ManifestErrorCase{R"({"version":5,"url":"https://u.test/p","signature":"cw=="})",
                          "invalid type for `version`: number found, a string expected"},
        ManifestErrorCase{R"({"version":"1.0","url":"https://u.test/p","signature":"cw=="})",
                          "unexpected end of input after the minor version number"},
        ManifestErrorCase{R"({"version":"V6.0.0","url":"https://u.test/p","signature":"cw=="})",
                          "unexpected character 'V' while parsing the major version number"},
        ManifestErrorCase{
            R"({"version":"6.0.0","version":"6.0.1","url":"https://u.test/p","signature":"cw=="})",
            "duplicate member `version`"},
        ManifestErrorCase{
            R"({"version":"6.0.0","name":"6.0.1","url":"https://u.test/p","signature":"cw=="})",
            "duplicate field `version`"},
        ManifestErrorCase{
            R"({"version":"6.0.0","platforms":{"a":{"url":"https://u.test/p","url":"https://u.test/q","signature":"cw=="}}})",
            "duplicate member `url` in `platforms.a`"},
        ManifestErrorCase{
            R"({"version":"6.0.0","notes":7,"url":"https://u.test/p","signature":"cw=="})",
            "invalid type for `notes`: number found, a string or null expected"},
        ManifestErrorCase{
            R"({"version":"6.0.0","pub_date":"2024-05-01","url":"https://u.test/p","signature":"cw=="})",
            "invalid value for `pub_date`: premature end of input: a time of day must follow the "
            "date"},
        ManifestErrorCase{
            R"({"version":"5.0.0","platforms":[],"url":"https://u.test/p","signature":"cw=="})",
            "invalid type for `platforms`: array found, an object or null expected"},
        // A broken entry for another platform breaks the manifest for everyone.
        ManifestErrorCase{
            R"({"version":"6.0.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"cw=="},)"
            R"("darwin-aarch64":{"url":"https://u.test/d"}}})",
            "missing field `signature` of platform `darwin-aarch64`"},
        ManifestErrorCase{
            R"({"version":"6.0.0","platforms":{"windows-x86_64":{"url":"https://u.test/w","signature":"cw=="},)"
            R"("darwin-aarch64":{"url":"not a url","signature":"cw=="}}})",
            "invalid value for `url` of platform `darwin-aarch64`: invalid URL (not a url): Bad "
            "scheme"},
        ManifestErrorCase{R"([1,2])",
                          "invalid type for the update manifest: array found, an object expected"},
        ManifestErrorCase{R"({"version":"6.0.0",})",
                          "parse error at line 1, column 20: syntax error while parsing object key "
                          "- unexpected '}'; expected string literal"}));

// Null is treated like a missing member for all three, and with platforms null the top-level url
// is used.
TEST(Check, NullOrMissingOptionalMembersAreAccepted) {
  const auto checked =
      check_manifest(R"({"version":"5.6.0","notes":null,"pub_date":null,"platforms":null,)"
                     R"("url":"https://updates.test/p.zip","signature":"c2ln"})");
  ASSERT_TRUE(checked.outcome && checked.outcome->has_value());
  EXPECT_FALSE((*checked.outcome)->notes);
  EXPECT_FALSE((*checked.outcome)->pub_date_text);
}

// --- Endpoints: statuses, order and remembered errors ------------------------

TEST(Check, NoContentMeansNoUpdateAtOnce) {
  // A 204 is a final answer. The second endpoint offers 9.0.0 but is never asked, which the count
  // of one request confirms.
  const auto checked = check_with({{"https://a.test/1", {204, "", {}}},
                                   {"https://b.test/2", {200, dynamic_manifest("9.0.0"), {}}}},
                                  {"https://a.test/1", "https://b.test/2"});
  ASSERT_TRUE(checked.outcome);
  EXPECT_FALSE(checked.outcome->has_value());
  EXPECT_EQ(checked.http->requests.size(), 1u);
}

TEST(Check, NonSuccessStatusTriesTheNextEndpoint) {
  // The body "oops" is no JSON, yet no parse error results: the body of a failed status is not
  // read as a manifest.
  const auto checked = check_with({{"https://a.test/1", {500, "oops", {}}},
                                   {"https://b.test/2", {200, dynamic_manifest("9.0.0"), {}}}},
                                  {"https://a.test/1", "https://b.test/2"});
  ASSERT_TRUE(checked.outcome && checked.outcome->has_value());
  EXPECT_EQ((*checked.outcome)->version, "9.0.0");
}

TEST(Check, OnlyNonSuccessStatusesGiveTheFixedText) {
  // A status such as 404 or 302 leaves no error behind, so when every endpoint ends that way there
  // is nothing specific to report and the general text is used.
  const auto checked =
      check_with({{"https://a.test/1", {404, "", {}}}, {"https://b.test/2", {302, "", {}}}},
                 {"https://a.test/1", "https://b.test/2"});
  ASSERT_FALSE(checked.outcome);
  EXPECT_EQ(checked.outcome.error().message(),
            "Could not fetch a valid release JSON from the remote");
}

TEST(Check, AnErrorIsRememberedPastLaterStatuses) {
  // The first endpoint gives no response at all, so its status 0 is never looked at. The 404 that
  // follows must not replace the more useful error.
  const auto checked = check_with(
      {{"https://a.test/1", {0, "", "error sending request (refused) for url (https://a.test/1)"}},
       {"https://b.test/2", {404, "", {}}}},
      {"https://a.test/1", "https://b.test/2"});
  ASSERT_FALSE(checked.outcome);
  EXPECT_EQ(checked.outcome.error().message(),
            "error sending request (refused) for url (https://a.test/1)");
}

TEST(Check, TheLastRememberedErrorIsReported) {
  // Both endpoints leave an error and the later one replaces "first". In "{not json" the parser
  // takes the n for the start of a literal and stops at the o, which is column 3.
  const auto checked = check_with(
      {{"https://a.test/1", {0, "", "first"}}, {"https://b.test/2", {200, "{not json", {}}}},
      {"https://a.test/1", "https://b.test/2"});
  ASSERT_FALSE(checked.outcome);
  EXPECT_THAT(checked.outcome.error().message(), HasSubstr("parse error at line 1, column 3"));
}

TEST(Check, AValidManifestForgetsEarlierErrors) {
  // "x" is no version, so the first endpoint leaves an error. The second gives a valid manifest
  // for the running version, and the result is "no update" and not the earlier error.
  const auto checked = check_with({{"https://a.test/1", {200, R"({"version":"x"})", {}}},
                                   {"https://b.test/2", {200, dynamic_manifest("5.5.4"), {}}}},
                                  {"https://a.test/1", "https://b.test/2"});
  ASSERT_TRUE(checked.outcome) << checked.outcome.error().message();
  EXPECT_FALSE(checked.outcome->has_value());
}

TEST(Check, PlaceholdersAreFilledInBothForms) {
  // Each placeholder appears twice in the endpoint, in the path with its braces written as %7B and
  // %7D and in the query with plain braces. The bundle type is "unknown" because the default
  // platform has no installer kind.
  const std::string requested =
      "https://u.test/windows/x86_64/5.5.4/unknown/"
      "latest.json?t=windows&v=5.5.4&b=unknown&a=x86_64";
  // Only the completely filled URL is scripted, so a placeholder left as it was would end in an
  // "unscripted url" error. The 204 ends the check without a manifest.
  const auto checked = check_with(
      {{requested, {204, "", {}}}},
      {"https://u.test/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D/"
       "%7B%7Bbundle_type%7D%7D/latest.json?t={{target}}&v={{current_version}}&b={{bundle_type}}"
       "&a={{arch}}"});
  ASSERT_TRUE(checked.outcome) << checked.outcome.error().message();
  ASSERT_EQ(checked.http->requests.size(), 1u);
  EXPECT_EQ(checked.http->requests[0].url, requested);
}

TEST(Check, AnInvalidRequestUrlEndsTheCheck) {
  // The placeholder is filled first, and the space then makes the URL invalid. The error shows the
  // filled form, and no request is made.
  const auto checked = check_with({}, {"https://u.test/{{target}} x"});
  ASSERT_FALSE(checked.outcome);
  EXPECT_THAT(checked.outcome.error().message(),
              HasSubstr("invalid URL (https://u.test/windows x)"));
  EXPECT_TRUE(checked.http->requests.empty());
}

// The plus sign, the control byte and both bytes of the accented letter are encoded one by one,
// while digits, letters and dots stay. A plain plus could be read as a space in a query.
TEST(EndpointPlaceholders, VersionIsPercentEncoded) {
  EXPECT_EQ(fill_endpoint("https://u.test/{{current_version}}",
                          {"1.0.0+build\x01\xC3\xA9", "linux", "x86_64", "unknown"}),
            "https://u.test/1.0.0%2Bbuild%01%C3%A9");
}

TEST(StrictJson, RefusesDuplicatesAtAnyDepth) {
  // The same name in separate objects is fine, even within one array; only a repetition inside a
  // single object is refused.
  EXPECT_TRUE(parse_strict_json(R"({"a":{"b":1},"c":[{"b":1},{"b":2}]})"));
  const auto nested = parse_strict_json(R"({"a":[{"b":1,"b":2}]})");
  ASSERT_FALSE(nested);
  // The path in the message names the enclosing member and leaves out the position in the array.
  EXPECT_EQ(nested.error().message(), "duplicate member `b` in `a`");
}

// --- Prepare and the configuration ----------------------------------------

TEST(Prepare, FailsWithItsTexts) {
  auto http = std::make_shared<ScriptedHttp>();
  // Each of the three calls below changes one input, so each message belongs to one cause. All of
  // them fail in prepare, before a check could start.
  const auto facts = facts_for(linux_platform());
  const auto no_endpoints =
      UpdateClient::prepare(settings_with({}), facts, std::string("/usr/bin/x"), http);
  ASSERT_FALSE(no_endpoints);
  EXPECT_EQ(no_endpoints.error().message(), "Updater does not have any endpoints set.");

  // The program's path is passed as a result that may itself be an error, and that error is handed
  // on with its text unchanged.
  const auto no_path = UpdateClient::prepare(settings_with({kEndpoint}), facts,
                                             Error("No such file or directory"), http);
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().message(), "No such file or directory");

  // A bare file name has no folder part, so there is no place from which to work out where a
  // package goes.
  const auto no_parent =
      UpdateClient::prepare(settings_with({kEndpoint}), facts, std::string("velmora-ia"), http);
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().message(), "Failed to determine updater package extract path.");
}

TEST(Prepare, TheBuiltInConfigurationGivesAClient) {
  const auto config = Configuration::create(0);
  ASSERT_TRUE(config) << config.error().message();
  const auto client = UpdateClient::prepare(*config, {}, std::string("/usr/bin/velmora-ia"),
                                            std::make_shared<ScriptedHttp>());
  ASSERT_TRUE(client) << client.error().message();
  // This text follows the built-in version, so it has to be changed whenever that version changes.
  EXPECT_EQ(client->user_agent(), "velmora-ia-updater/5.5.4");
}

TEST(UpdaterSettings, RefuseAnEndpointWithoutHttps) {
  // One plain http endpoint is enough to refuse the whole section, even though the first one is
  // valid. The ftp case below shows that the rule asks for a secure scheme and does not merely
  // exclude http.
  const auto plain = read_updater_settings(
      {{"endpoints", {"https://a.test/x", "http://b.test/latest.json"}}, {"pubkey", "k"}});
  ASSERT_FALSE(plain);
  EXPECT_THAT(
      plain.error().message(),
      HasSubstr("The configured updater endpoint must use a secure protocol like `https`."));
  EXPECT_FALSE(read_updater_settings({{"endpoints", {"ftp://b.test/x"}}, {"pubkey", "k"}}));
}

TEST(UpdaterSettings, ReadTheBuiltInSection) {
  // The installer options sit in the nested "windows" section and end up in the same flat settings
  // as the rest. The key stays in its base64 form, so "a2V5" comes out as it went in.
  const auto settings =
      read_updater_settings({{"endpoints", {"https://a.test/latest.json"}},
                             {"pubkey", "a2V5"},
                             {"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=x"}}}}});
  ASSERT_TRUE(settings) << settings.error().message();
  EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://a.test/latest.json"});
  EXPECT_EQ(settings->pubkey, "a2V5");
  EXPECT_EQ(settings->install_mode, InstallMode::Quiet);
  EXPECT_EQ(settings->installer_arguments, std::vector<std::string>{"/D=x"});
}

TEST(PlatformFacts, WindowsAndLinuxValues) {
  const auto windows = windows_platform(InstallerKind::SetupProgram);
  EXPECT_EQ(windows.target(), "windows");
  EXPECT_EQ(windows.arch(), "x86_64");
  EXPECT_EQ(windows.bundle_type(), "nsis");
  // The order matters, because the check takes the first key that the manifest contains: the
  // specific one comes before the general one.
  EXPECT_EQ(windows.platform_keys(),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(windows_platform(InstallerKind::Msi).bundle_type(), "msi");
  EXPECT_EQ(windows_platform(std::nullopt).bundle_type(), "unknown");
  // The type "unknown" is only for filling endpoints. It adds no "windows-x86_64-unknown" key to
  // the lookup.
  EXPECT_EQ(windows_platform(std::nullopt).platform_keys(),
            std::vector<std::string>{"windows-x86_64"});
  const auto linux_shell = linux_platform();
  EXPECT_EQ(linux_shell.target(), "linux");
  EXPECT_EQ(linux_shell.arch(), "x86_64");
  // Linux has no installer kind, which leaves one key and no fallback.
  EXPECT_FALSE(linux_shell.installer);
  EXPECT_EQ(linux_shell.platform_keys(), std::vector<std::string>{"linux-x86_64"});
}

}  // namespace
}  // namespace velmora
