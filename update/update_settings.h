#pragma once

// The update client's section of the built-in configuration ("updater").

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/result.h"
#include "update/installer_command.h"

namespace velmora {

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign ".pub" file.
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_arguments;
};

// Reads the section; this is the start-up check too, which refuses an
// endpoint that does not use https.
[[nodiscard]] Result<UpdaterSettings> read_updater_settings(const nlohmann::json& section);

}  // namespace velmora
