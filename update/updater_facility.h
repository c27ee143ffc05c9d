#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "lifecycle/facility.h"
#include "platform/installer_launcher.h"
#include "update/update_client.h"

namespace velmora {

class Configuration;

// What the update client needs from the platform.
struct UpdaterPlatform {
  // None where the platform has no way to start an installer.
  platform::InstallerLauncherFactory make_launcher;
  std::function<Result<std::string>()> executable_path;
  std::function<std::shared_ptr<HttpClient>()> http_client;
};

// The start-up check of the updater section: an endpoint that does not use
// https refuses the configuration, and with it the start. A missing section
// is no error here; preparing a client then fails quietly at each check.
[[nodiscard]] Result<void> check_updater_configuration(const nlohmann::json* section);

// The update client: checks the signed manifest, downloads, verifies and hands
// the package to the installer. A new client is prepared for every check, so
// the facility holds only what preparing one needs.
class UpdaterFacility final : public Facility {
 public:
  // `arguments` are the process's own, program path first.
  UpdaterFacility(std::vector<std::string> arguments, UpdaterPlatform platform);

  [[nodiscard]] std::string_view name() const override { return "updater"; }

  [[nodiscard]] Result<StartupContinuation> initialise(Application& app) override;

  [[nodiscard]] Result<UpdateClient> prepare_client(const Configuration& config) const;

  // Null when the platform has no way to start an installer.
  [[nodiscard]] platform::InstallerLauncher* launcher() const { return launcher_.get(); }

 private:
  std::vector<std::string> relaunch_arguments_;
  UpdaterPlatform platform_;
  std::unique_ptr<platform::InstallerLauncher> launcher_;
};

}  // namespace velmora
