// Drives the Windows edition's update path for the release round trip under
// wine. The program itself cannot get there: without a WebView2 runtime it
// stops at the missing-runtime dialog before its set-up step starts the
// update check. Everything from the check on is the program's own code: the
// built-in configuration's endpoint and install mode, the update client over
// WinHTTP, and the ShellExecuteW installer launcher, which ends this process
// once the setup program has started.
//
//   velmora_win_update_driver VERSION PUBKEY
//
// VERSION and PUBKEY (the base64 text of a minisign public key file) are what
// a release build of that version compiles in. Every step is reported on
// standard output as one line of JSON, ASCII only:
//   {"offer": null}                                  no newer version
//   {"offer": {"version", "notes", "url"}}           the update found
//   {"launch": {"file", "parameters"}}               the installer being started
//   {"error": TEXT}                                  the client's error text
// Exit status: 0 once the installer has started, 1 without an update, 2 for
// bad usage, 3 when the check fails, 4 when the download or install fails.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "platform/win/win_platform.h"
#include "update/update_client.h"

namespace {

using velmora::Result;

void report(const nlohmann::json& line) {
  const std::string text = line.dump(-1, ' ', true) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The program's launcher, which also says what it is asked to start, so the
// test can see the command line that the setup program gets.
class ReportingLauncher final : public velmora::platform::InstallerLauncher {
 public:
  explicit ReportingLauncher(std::unique_ptr<velmora::platform::InstallerLauncher> launcher)
      : launcher_(std::move(launcher)) {}

  void before_exit() override { launcher_->before_exit(); }
  void after_failed_start() override { launcher_->after_failed_start(); }
  void exit_process() override { launcher_->exit_process(); }

  Result<void> start(const velmora::platform::InstallerLaunch& launch) override {
    report({{"launch", {{"file", launch.file}, {"parameters", launch.parameters}}}});
    return launcher_->start(launch);
  }

 private:
  std::unique_ptr<velmora::platform::InstallerLauncher> launcher_;
};

// The client the program prepares for each check, for the given version and
// key instead of this build's own.
Result<velmora::UpdateClient> prepare_client(const velmora::Configuration& config,
                                             std::string version, std::string pubkey) {
  velmora::UpdaterSettings settings = TRY(velmora::program_updater_settings(config));
  settings.pubkey = std::move(pubkey);
  velmora::ProgramFacts facts = velmora::program_facts(config, {});
  facts.version_text = std::move(version);
  return velmora::UpdateClient::prepare(std::move(settings), std::move(facts),
                                        velmora::win::executable_path(),
                                        velmora::win::make_winhttp_client());
}

int fail(int status, const velmora::Error& error) {
  report({{"error", error.message()}});
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::string> arguments = velmora::win::utf8_arguments(argc, argv);
  if (arguments.size() != 3) {
    std::fputs("usage: velmora_win_update_driver VERSION PUBKEY\n", stderr);
    return 2;
  }
  auto config = velmora::Configuration::create(0);
  if (!config) return fail(3, config.error());
  auto client = prepare_client(config.value(), arguments[1], arguments[2]);
  if (!client) return fail(3, client.error());

  auto found = client->check();
  if (!found) return fail(3, found.error());
  if (!found.value()) {
    report({{"offer", nullptr}});
    return 1;
  }
  const velmora::UpdateRecord& record = *found.value();
  report({{"offer",
           {{"version", record.version},
            {"notes", record.notes ? nlohmann::json(*record.notes) : nlohmann::json()},
            {"url", record.download_url}}}});

  ReportingLauncher launcher(velmora::win::make_installer_launcher({}));
  auto installed = client->download_and_install(record, launcher);
  if (!installed) return fail(4, installed.error());
  // Only a launcher that does not end the process gets here.
  return 0;
}
