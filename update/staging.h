#pragma once

// Writing a verified update package to a staging folder of its own, in the
// form the installer hand-off needs.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "update/package_kind.h"
#include "update/platform_facts.h"

namespace velmora {

struct StagingRequest {
  std::string temp_folder;   // The user's temporary folder.
  std::string product_name;  // "VELMORA IA"
  std::string version;       // The new version, as the update record writes it.
  OperatingSystem system = OperatingSystem::Linux;
};

enum class StagedForm { SingleFile, Unpacked };

struct StagedInstaller {
  PackageKind kind;  // Of the installer itself, never ZipArchive.
  StagedForm form;
  std::string folder;
  std::string path;
};

// The staging folder's name: product, "-", version, "-updater-" and six
// random letters or digits.
[[nodiscard]] std::string staging_folder_name(std::string_view product_name,
                                              std::string_view version);

// The name a single-file package is written under.
[[nodiscard]] std::string single_file_name(std::string_view product_name, std::string_view version,
                                           PackageKind kind);

// Creates a new staging folder and writes the package into it: an installer
// as one file, an archive unpacked. On failure nothing that this call wrote
// is left behind.
[[nodiscard]] Result<StagedInstaller> stage_package(std::span<const uint8_t> package,
                                                    const StagingRequest& request);

}  // namespace velmora
