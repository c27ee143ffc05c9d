// The update client end to end against a real HTTPS server on 127.0.0.1,
// with certificates of a test authority made by openssl, packages signed by
// the real minisign and the real libcurl client.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/posix/curl_http_client.h"
#include "support/update_test_support.h"
#include "update/update_client.h"

namespace velmora {
namespace {

using namespace update_test;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;
using namespace std::chrono_literals;

// Limits short enough that a test waits seconds, not the program's twenty.
constexpr HttpTransferLimits kShortLimits{2s, 1024, 2s};

// Records what the install step asks of the shell; it can refuse to start.
class RecordingLauncher final : public platform::InstallerLauncher {
 public:
  void before_exit() override { events.push_back("before_exit"); }
  void after_failed_start() override { events.push_back("after_failed_start"); }
  Result<void> start(const platform::InstallerLaunch& launch) override {
    events.push_back("start");
    started = launch;
    // Read at the moment of the start, because a refused start deletes the staged file before the
    // test could look at it.
    started_file_content = read_file(launch.file);
    if (refuse) return Error("no application is associated with the installer");
    return ok();
  }
  // Returns instead of ending the process, so the test can go on to inspect the recorded order of
  // events.
  void exit_process() override { events.push_back("exit_process"); }

  std::vector<std::string> events;
  std::optional<platform::InstallerLaunch> started;
  std::string started_file_content;
  bool refuse = false;
};

// One test authority and server for the whole suite: making certificates is
// the slow part.
struct Environment {
  // Members are built from top to bottom and destroyed in reverse. The folder has to exist before
  // the authorities write into it, and the servers, declared last, stop before the folders they
  // serve are removed.
  TempFolder folder;
  TestAuthority trusted = make_test_authority(folder.path(), "trusted");
  TestAuthority unknown = make_test_authority(folder.path(), "unknown");
  // Signed by a trusted authority, but for another host name.
  TestAuthority wrong_name = make_test_authority(folder.path(), "wrongname", "DNS:wrong.test");
  fs::path bundle = folder / "bundle.pem";
  TempFolder server_folder;
  TempFolder unknown_folder;
  TempFolder wrong_name_folder;
  std::unique_ptr<FixtureServer> server;
  std::unique_ptr<FixtureServer> unknown_server;
  std::unique_ptr<FixtureServer> wrong_name_server;

  Environment() {
    // The bundle trusts two of the three authorities. The unknown one is left out so that its
    // server fails on trust, while the wrong-name one is included so that its server can fail on
    // the host name alone.
    write_file(bundle, read_file(trusted.ca_certificate) + read_file(wrong_name.ca_certificate));
    server = std::make_unique<FixtureServer>(trusted, server_folder.path());
    unknown_server = std::make_unique<FixtureServer>(unknown, unknown_folder.path());
    wrong_name_server = std::make_unique<FixtureServer>(wrong_name, wrong_name_folder.path());
  }
};

class UpdateClientHttps : public testing::Test {
 protected:
  // Held by a plain static pointer so that the servers start with the suite and stop in
  // TearDownTestSuite, not during the unordered destruction of statics at program exit.
  static void SetUpTestSuite() { environment_ = new Environment(); }
  static void TearDownTestSuite() {
    delete environment_;
    environment_ = nullptr;
  }

  FixtureServer& server() { return *environment_->server; }

  // Prepares a client that trusts the test bundle and uses temp_ as its temporary folder, so
  // whatever it stages can be inspected. An empty endpoint means /latest.json on the trusted
  // server. The limits are the program's own unless a test passes shorter ones.
  UpdateClient client(PlatformFacts platform = linux_platform(), std::string endpoint = "",
                      std::vector<std::string> relaunch = {},
                      HttpTransferLimits limits = kHttpTransferLimits) {
    UpdaterSettings settings;
    settings.endpoints = {endpoint.empty() ? server().url("/latest.json") : endpoint};
    settings.pubkey = pubkey_setting(dev_public_key());
    settings.install_mode = InstallMode::Passive;
    ProgramFacts facts{"VELMORA IA", "5.5.4", platform, std::move(relaunch), temp_.path().string()};
    auto prepared =
        UpdateClient::prepare(settings, facts, std::string("/opt/velmora/velmora-ia"),
                              make_curl_http_client({environment_->bundle.string(), limits}));
    // A helper that returns a value cannot use ASSERT, so a failed preparation is thrown and the
    // test framework reports it as a failure of the running test.
    if (!prepared) throw std::runtime_error(prepared.error().message());
    return std::move(prepared).value();
  }

  // Writes a package into the served folder, signs it and returns the record
  // a check would give for it.
  UpdateRecord publish(const std::string& name, const std::string& content,
                       const std::string& version = "5.6.0",
                       const std::string& comment = "timestamp:1\tfile:package",
                       const fs::path& secret_key = dev_secret_key()) {
    const fs::path file = files_ / name;
    // The file must be complete before it is signed, since the signature covers its bytes. Tests
    // that need a mismatch rewrite the file or the route afterwards and keep the returned record.
    write_file(file, content);
    UpdateRecord record;
    record.version = version;
    record.download_url = server().url("/" + name);
    record.signature = sign_with_minisign(file, secret_key, comment);
    // The whole table is sent again with each change, so packages published earlier in the same
    // test stay available.
    routes_["/" + name] = {{"body_file", file.string()}};
    server().set_routes(routes_.dump());
    return record;
  }

  // Replaces an earlier answer for the same path. Tests use this to publish a correctly signed
  // package and then spoil how it is delivered.
  void route(const std::string& path, nlohmann::json answer) {
    routes_[path] = std::move(answer);
    server().set_routes(routes_.dump());
  }

  // Looks at the whole temporary folder, so even an empty staging folder left behind would count
  // as staged.
  bool nothing_staged() const { return fs::is_empty(temp_.path()); }

  static Environment* environment_;
  TempFolder temp_;   // Stands for the user's temporary folder.
  TempFolder files_;  // The served packages.
  nlohmann::json routes_ = nlohmann::json::object();
};

Environment* UpdateClientHttps::environment_ = nullptr;

// An ar archive header followed by a format member, which is how a Debian package begins. The
// total is 8 + 60 + 4 + 3000 = 3072 bytes, long enough to be cut off in the middle.
const std::string kDebianPackage =
    "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n" +
    std::string(3000, 'd');

// A TCP port on 127.0.0.1 that the kernel accepts connections on but that
// nobody ever answers: not even the TLS handshake comes back.
class SilentListener {
 public:
  SilentListener() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The port stays zero, so the kernel picks a free one and parallel test runs do not collide;
    // getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(socket_, 8) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(socket_); }
  // Copying is forbidden because two objects holding one descriptor would both close it, and the
  // second close could hit an unrelated socket.
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int socket_;
  int port_ = 0;
};

// A figure of this process from /proc/self/status, in bytes.
uint64_t process_status_bytes(const std::string& field) {
  std::istringstream status(read_file("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the comparison, so a field cannot match a longer name that starts the
    // same way. Such a line looks like "VmHWM:  2048 kB": stoull skips the blanks and stops at the
    // unit, and 2048 × 1024 gives 2097152 bytes.
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + field + " in /proc/self/status");
}

constexpr uint64_t kMiB = uint64_t{1} << 20;

// --- Check --------------------------------------------------------------

TEST_F(UpdateClientHttps, CheckFindsTheUpdateForThisPlatform) {
  // The manifest lists two platforms, so taking the first entry or the wrong key would yield the
  // zip address instead of the deb one.
  route("/latest.json",
        {{"body",
          nlohmann::json{
              {"version", "v5.6.0"},
              {"notes", "Novidades"},
              {"pub_date", "2024-05-01T12:00:00Z"},
              {"platforms",
               {{"windows-x86_64", {{"url", server().url("/w.zip")}, {"signature", "dw=="}}},
                {"linux-x86_64", {{"url", server().url("/l.deb")}, {"signature", "bA=="}}}}}}
              .dump()}});
  const auto outcome = client().check();
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_TRUE(outcome->has_value());
  // The manifest says "v5.6.0"; the record must hold the version without the leading letter.
  EXPECT_EQ((*outcome)->version, "5.6.0");
  EXPECT_EQ((*outcome)->notes, "Novidades");
  EXPECT_EQ((*outcome)->download_url, server().url("/l.deb"));

  const std::string log = server().request_log();
  // The check asks for JSON and names the running version, 5.5.4, not the one on offer. The
  // download test expects a different Accept header.
  EXPECT_THAT(log, HasSubstr(R"("Accept": "application/json")"));
  EXPECT_THAT(log, HasSubstr(R"("User-Agent": "velmora-ia-updater/5.5.4")"));
}

TEST_F(UpdateClientHttps, NoContentIsNoUpdate) {
  // A 204 has no body to parse, so it must be recognised by its status and count as a successful
  // check that found nothing.
  route("/latest.json", {{"status", 204}});
  const auto outcome = client().check();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_FALSE(outcome->has_value());
}

TEST_F(UpdateClientHttps, MissingManifestGivesTheFixedText) {
  // No route exists for this path. The user gets a fixed text here, without the address or the
  // status, unlike the transport errors further down.
  const auto outcome = client(linux_platform(), server().url("/nothing-here.json")).check();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateClientHttps, RedirectsAreFollowed) {
  // The Location is a bare path, so it has to be resolved against the address that sent the
  // redirect.
  route("/moved.json", {{"status", 302}, {"headers", {{"Location", "/latest-real.json"}}}});
  route("/latest-real.json", {{"body", R"({"version":"5.7.0","url":")" + server().url("/p.deb") +
                                           R"(","signature":"cw=="})"}});
  const auto outcome = client(linux_platform(), server().url("/moved.json")).check();
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ((*outcome)->version, "5.7.0");
}

TEST_F(UpdateClientHttps, EndlessRedirectsFail) {
  // The address redirects to itself, so the check can end only through the client's own limit on
  // redirects.
  route("/loop.json", {{"status", 302}, {"headers", {{"Location", "/loop.json"}}}});
  const std::string url = server().url("/loop.json");
  const auto outcome = client(linux_platform(), url).check();
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().message(), StartsWith("error following redirect ("));
  EXPECT_THAT(outcome.error().message(), EndsWith(" for url (" + url + ")"));
}

TEST_F(UpdateClientHttps, TheManifestIsNeverFetchedOverPlainHttp) {
  // The plain-http address is never contacted: nothing listens there.
  route("/downgrade.json",
        {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:9/latest.json"}}}});
  const std::string url = server().url("/downgrade.json");
  const auto outcome = client(linux_platform(), url).check();
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().message(), StartsWith("error following redirect ("));
  // The error names the HTTPS address that was asked for, not the plain one the redirect pointed
  // to.
  EXPECT_THAT(outcome.error().message(), EndsWith(" for url (" + url + ")"));
}

TEST_F(UpdateClientHttps, ACertificateOfAnUnknownAuthorityIsRefused) {
  const std::string url = environment_->unknown_server->url("/latest.json");
  // The server offers a complete manifest with a higher version, so if the certificate were
  // accepted, the check would succeed and the test would notice.
  environment_->unknown_server->set_routes(
      R"({"/latest.json":{"body":"{\"version\":\"9.0.0\",\"url\":\"https://x.test/p\",\"signature\":\"cw==\"}"}})");
  const auto outcome = client(linux_platform(), url).check();
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().message(), StartsWith("error sending request ("));
  // The text has to mention the certificate, which tells this failure apart from a refused
  // connection or a timeout with the same opening.
  EXPECT_THAT(outcome.error().message(), HasSubstr("certificate"));
  EXPECT_THAT(outcome.error().message(), EndsWith(" for url (" + url + ")"));
  // The request never reached the server's handler.
  EXPECT_EQ(environment_->unknown_server->request_log(), "");
}

TEST_F(UpdateClientHttps, ACertificateForAnotherHostIsRefused) {
  const std::string url = environment_->wrong_name_server->url("/latest.json");
  // This authority is in the trusted bundle and the certificate was issued for wrong.test, so the
  // name comparison is the one thing that can refuse the connection.
  const auto outcome = client(linux_platform(), url).check();
  ASSERT_FALSE(outcome);
  EXPECT_THAT(outcome.error().message(), StartsWith("error sending request ("));
  EXPECT_THAT(outcome.error().message(), EndsWith(" for url (" + url + ")"));
  EXPECT_EQ(environment_->wrong_name_server->request_log(), "");
}

TEST_F(UpdateClientHttps, AManifestCutShortFailsTheCheck) {
  const std::string manifest =
      R"({"version":"5.6.0","url":"https://x.test/p.deb","signature":"cw==","notes":")" +
      std::string(2000, 'n') + "\"}";
  // The manifest is over 2000 bytes long and the connection closes after 100. A partial body must
  // be an error in its own right and must not reach the JSON parser as if it were complete.
  route("/latest.json", {{"body", manifest}, {"close_after", 100}});
  const std::string url = server().url("/latest.json");
  const auto outcome = client().check();
  ASSERT_FALSE(outcome);
  // A failure after the headers have arrived is reported as a body error; "error sending request"
  // is the opening for failures before that.
  EXPECT_THAT(outcome.error().message(), StartsWith("error decoding response body ("));
  EXPECT_THAT(outcome.error().message(), EndsWith(" for url (" + url + ")"));
}

// --- Download and install ----------------------------------------------

TEST_F(UpdateClientHttps, DebianPackageIsVerifiedStagedAndOpened) {
  const UpdateRecord record = publish("velmora.deb", kDebianPackage);
  RecordingLauncher launcher;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_TRUE(installed) << installed.error().message();
  // The order matters: the application cleans up before the installer runs, and the process exits
  // only after the installer has been started.
  EXPECT_THAT(launcher.events, ElementsAre("before_exit", "start", "exit_process"));
  ASSERT_TRUE(launcher.started);
  EXPECT_EQ(fs::path(launcher.started->file).filename(), "VELMORA IA-5.6.0-installer.deb");
  // The package lies two levels down, in a folder of its own inside the temporary folder, so its
  // fixed file name cannot clash with another download.
  EXPECT_EQ(fs::path(launcher.started->file).parent_path().parent_path(), temp_.path());
  EXPECT_TRUE(launcher.started->arguments.empty());
  EXPECT_EQ(launcher.started_file_content, kDebianPackage);
  // The staged package stays for the installer.
  EXPECT_TRUE(fs::exists(launcher.started->file));

  const std::string log = server().request_log();
  EXPECT_THAT(log, HasSubstr(R"("Accept": "application/octet-stream")"));
}

TEST_F(UpdateClientHttps, WindowsZipStartsTheSetupProgram) {
  const fs::path source = files_ / "src";
  fs::create_directories(source);
  write_file(source / "VELMORA IA_5.6.0_x64-setup.exe", "MZ setup");
  // The archive is made from inside the source folder so that the program is stored under its bare
  // name. A shell is needed for both the cd and the wildcard.
  ASSERT_EQ(run({"sh", "-c", "cd '" + source.string() + "' && zip -q ../pkg.zip *.exe"}), 0);
  // The bytes of the finished archive are published under another name, which writes a second file
  // and signs that one.
  const UpdateRecord record = publish("win.zip", read_file(files_ / "pkg.zip"));
  RecordingLauncher launcher;
  const auto installed = client(windows_platform(std::nullopt), "", {"--depois", "a b"})
                             .download_and_install(record, launcher);
  ASSERT_TRUE(installed) << installed.error().message();
  ASSERT_TRUE(launcher.started);
  // The name is the one inside the archive, not the generated installer name that a single-file
  // package gets.
  EXPECT_EQ(fs::path(launcher.started->file).filename(), "VELMORA IA_5.6.0_x64-setup.exe");
  // The passive mode set in client() becomes the leading switch, and the relaunch arguments follow
  // /ARGS. "a b" is quoted so that it stays one argument; --depois needs no quotes.
  EXPECT_EQ(launcher.started->parameters, "/P /UPDATE /R /ARGS --depois \"a b\"");
}

TEST_F(UpdateClientHttps, MsiPackageGoesToMsiexec) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
  const UpdateRecord record = publish("setup.msi", msi);
  RecordingLauncher launcher;
  // Fixes the Windows folder so that the path to msiexec can be predicted on the machine running
  // the test.
  setenv("SYSTEMROOT", "C:\\Windows", 1);
  const auto installed =
      client(windows_platform(InstallerKind::Msi)).download_and_install(record, launcher);
  // Removed before the first assertion, because a failed ASSERT returns at once and would leave
  // the variable set for later tests.
  unsetenv("SYSTEMROOT");
  ASSERT_TRUE(installed) << installed.error().message();
  ASSERT_TRUE(launcher.started);
  EXPECT_EQ(launcher.started->file, "C:\\Windows\\System32\\msiexec.exe");
  // The staging folder's name is not known in advance, so it is taken from the arguments. Dropping
  // the first character removes the opening quote, and the closing quote goes with the file name
  // when parent_path is taken; the expected file name is then appended.
  const std::string package = (fs::path(launcher.started->arguments[1].substr(1)).parent_path() /
                               "VELMORA IA-5.6.0-installer.msi")
                                  .string();
  // The package path is quoted because its file name contains a space. With no relaunch arguments,
  // LAUNCHAPPARGS is still passed, as an empty value.
  EXPECT_EQ(launcher.started->parameters,
            "/i \"" + package + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  EXPECT_EQ(read_file(package), msi);
}

TEST_F(UpdateClientHttps, ARefusedStartDeletesTheSingleFile) {
  const UpdateRecord record = publish("refused.deb", kDebianPackage);
  RecordingLauncher launcher;
  launcher.refuse = true;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "no application is associated with the installer");
  // After a refused start, after_failed_start takes the place of exit_process: the program keeps
  // running and has to undo its clean-up.
  EXPECT_THAT(launcher.events, ElementsAre("before_exit", "start", "after_failed_start"));
  EXPECT_FALSE(fs::exists(launcher.started->file));
  // Deletion stops at the package; the folder created around it remains.
  EXPECT_TRUE(fs::exists(fs::path(launcher.started->file).parent_path()));
}

TEST_F(UpdateClientHttps, MissingPackageGivesTheStatusText) {
  UpdateRecord record = publish("present.deb", kDebianPackage);
  // The record keeps a valid signature and only its address is changed, so the status is what
  // makes the install fail.
  record.download_url = server().url("/absent.deb");
  RecordingLauncher launcher;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message(), "Download request failed with status: `404 Not Found`");
  // No events at all: a failed download must not reach before_exit, or the running application
  // would be cleaned up for nothing.
  EXPECT_TRUE(launcher.events.empty());
  EXPECT_TRUE(nothing_staged());
}

TEST_F(UpdateClientHttps, DownloadFollowsRedirects) {
  UpdateRecord record = publish("target.deb", kDebianPackage);
  route("/redirected.deb",
        {{"status", 301}, {"headers", {{"Location", server().url("/target.deb")}}}});
  // The signature belongs to the bytes and not to the address, so the record still verifies after
  // its URL is pointed at the redirect.
  record.download_url = server().url("/redirected.deb");
  RecordingLauncher launcher;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(launcher.started_file_content, kDebianPackage);
}

TEST_F(UpdateClientHttps, APackageCutShortIsNotWritten) {
  UpdateRecord record = publish("cut.deb", kDebianPackage);
  // Same file and same signature, but the connection closes after 500 of the 3072 bytes. The
  // download itself must report this, before any signature is looked at.
  route("/cut.deb", {{"body_file", (files_ / "cut.deb").string()}, {"close_after", 500}});
  RecordingLauncher launcher;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error().message(), StartsWith("error decoding response body ("));
  EXPECT_THAT(installed.error().message(), EndsWith(" for url (" + record.download_url + ")"));
  EXPECT_TRUE(launcher.events.empty());
  EXPECT_TRUE(nothing_staged());
}

TEST_F(UpdateClientHttps, BadSignaturesFailBeforeAnythingIsWritten) {
  TempFolder keys;
  const KeyPair other = make_key_pair(keys.path(), "other");
  struct Case {
    UpdateRecord record;
    std::string error;
  };
  std::vector<Case> cases;
  {
    // The server serves other bytes than were signed.
    UpdateRecord record = publish("tampered.deb", kDebianPackage);
    std::string tampered = kDebianPackage;
    // Flips one bit of the last byte, turning 'd' (0x64) into 'D' (0x44). The length stays the
    // same, so nothing but the signature can reveal the change.
    tampered[tampered.size() - 1] ^= 0x20;
    // The route names the file rather than its contents, so rewriting the file changes what is
    // served, while the record keeps the signature made for the old bytes.
    write_file(files_ / "tampered.deb", tampered);
    cases.push_back({record, "The signature verification failed"});
  }
  // The signature is correct in itself but made with a second key, and the error must say so
  // instead of reporting a damaged package.
  cases.push_back({publish("other-key.deb", kDebianPackage, "5.6.0", "file:x", other.secret_key),
                   "The signature was created with a different key than the one provided"});
  // The signed comment names version 5.6.0 and the record says 5.6.1, which would pass off an old
  // signed package as a new one. Comments without a version, as in the other tests, are not held
  // to this rule.
  cases.push_back({publish("old.deb", kDebianPackage, "5.6.1", "timestamp:1\tversion:5.6.0"),
                   "The update was signed for version 5.6.0 but the update endpoint announced "
                   "version 5.6.1. The endpoint response may have been tampered with to force "
                   "installing a different release."});
  for (const auto& c : cases) {
    RecordingLauncher launcher;
    const auto installed = client().download_and_install(c.record, launcher);
    ASSERT_FALSE(installed) << c.error;
    EXPECT_EQ(installed.error().message(), c.error);
    EXPECT_TRUE(launcher.events.empty());
    // The temporary folder is shared by the cases, so each round also confirms that the earlier
    // ones left nothing behind.
    EXPECT_TRUE(nothing_staged());
  }
}

// --- Limits -------------------------------------------------------------

TEST_F(UpdateClientHttps, StalledSlowAndEndlessManifestsEndTheCheckWithTheClientsText) {
  // Lives for the whole test, because its port has to stay open while the first case connects to
  // it.
  SilentListener silent;
  struct Case {
    std::string name;
    nlohmann::json answer;  // Null for the silent listener.
    std::string starts;
  };
  const std::string too_large = "error decoding response body (the response body is larger than " +
                                std::to_string(kManifestSizeLimit.bytes) + " bytes)";
  // The opening of each error shows how far the exchange got: the first two cases fail before a
  // response begins, the others while its body is being read.
  const std::vector<Case> cases = {
      {"no TLS handshake", nullptr, "error sending request ("},
      {"no answer", {{"stall", true}}, "error sending request (Operation too slow"},
      {"a byte now and then",
       {{"trickle", 0.5}},
       "error decoding response body (Operation too slow"},
      {"an endless body", {{"flood", true}}, too_large},
      {"an endless body announced",
       {{"flood", true}, {"flood_length", uint64_t{1} << 40}},
       too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The silent listener is the default, and a case with an answer overrides it with a route on
    // the real server.
    std::string url = silent.url("/latest.json");
    if (!c.answer.is_null()) {
      route("/hostile.json", c.answer);
      url = server().url("/hostile.json");
    }
    const auto started = std::chrono::steady_clock::now();
    // The short limits apply to stalls and slowness; the size ceiling in the expected text is the
    // manifest's own and does not depend on them.
    const auto outcome = client(linux_platform(), url, {}, kShortLimits).check();
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error().message(), StartsWith(c.starts));
    EXPECT_THAT(outcome.error().message(), EndsWith(") for url (" + url + ")"));
    // Well inside the time a loaded machine needs; without limits these never end.
    EXPECT_LT(took, 30s);
  }
}

TEST_F(UpdateClientHttps, AnEndlessPackageStopsAtTheCeilingAndNothingIsStaged) {
  UpdateRecord record = publish("endless.deb", kDebianPackage);
  // The route now sends an endless body while the record keeps its signature, which is never
  // reached because the download stops first.
  route("/endless.deb", {{"flood", true}});
  // VmHWM is the peak resident size and does not fall when memory is freed, so the growth over
  // this earlier reading covers the whole download.
  const uint64_t peak_before = process_status_bytes("VmHWM");
  RecordingLauncher launcher;
  const auto installed = client().download_and_install(record, launcher);
  ASSERT_FALSE(installed);
  // 268435456 bytes is 256 MiB, far above the manifest's needs. With the allowance of 64 MiB, the
  // peak may grow by less than 320 MiB.
  EXPECT_EQ(installed.error().message(),
            "error decoding response body (the response body is larger than 268435456 bytes) "
            "for url (" +
                record.download_url + ")");
  EXPECT_TRUE(launcher.events.empty());
  EXPECT_TRUE(nothing_staged());
#if !defined(__SANITIZE_ADDRESS__)
  // The body held at most the ceiling, with room for the client's own
  // buffers. Under the address sanitizer freed memory waits in quarantine
  // and every byte has a shadow, so the peak says nothing there.
  EXPECT_LT(process_status_bytes("VmHWM") - peak_before, kPackageSizeLimit.bytes + 64 * kMiB);
#else
  (void)peak_before;
#endif
}

TEST_F(UpdateClientHttps, AFailedAllocationIsAnErrorNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
  UpdateRecord record = publish("big.deb", kDebianPackage);
  route("/big.deb", {{"flood", true}});
  // In a child process whose address space ends 128 MiB above what it uses,
  // the body's growth towards the package ceiling fails to allocate.
  const auto download_in_little_room = [&] {
    // The room is measured inside the child, right before the limit is set. 128 MiB is less than
    // the 256 MiB package ceiling, so allocation fails before the size check could end the
    // download.
    const rlim_t room = process_status_bytes("VmSize") + 128 * kMiB;
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    // Calls download alone: no launcher is needed, since the failure comes before anything could
    // be staged.
    const auto package = client().download(record);
    // EXPECT_EXIT matches its pattern against the child's standard error, so the message is
    // printed there.
    std::fprintf(stderr, "%s\n", package ? "downloaded" : package.error().message().c_str());
    // The exit codes keep the outcomes apart: 0 for the expected error, 1 for a download that
    // succeeded, 2 for a limit that could not be set. _Exit skips destructors and exit handlers,
    // so the child does not tear down the folders and servers it shares with the parent.
    std::_Exit(package ? 1 : 0);
  };
  // The pattern is a regular expression, hence the escaped parentheses and dots. It stops before
  // the port, which differs from run to run.
  EXPECT_EXIT(download_in_little_room(), testing::ExitedWithCode(0),
              "error decoding response body \\(out of memory\\) for url "
              "\\(https://127\\.0\\.0\\.1");
#endif
}

TEST(DownloadStatusText, UsesTheStandardReasonPhrase) {
  EXPECT_EQ(download_status_text(404), "Download request failed with status: `404 Not Found`");
  EXPECT_EQ(download_status_text(503),
            "Download request failed with status: `503 Service Unavailable`");
  EXPECT_EQ(download_status_text(302), "Download request failed with status: `302 Found`");
  // 599 has no standard phrase, so a fixed filler keeps the sentence in the same shape instead of
  // leaving a blank after the number.
  EXPECT_EQ(download_status_text(599),
            "Download request failed with status: `599 <unknown status code>`");
}

}  // namespace
}  // namespace velmora
