#pragma once

// What a downloaded update package is, told by its first bytes alone: the URL
// and the server's headers are not trusted to say it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "update/platform_facts.h"

namespace velmora {

enum class PackageKind {
  ZipArchive,
  SetupProgram,  // Any Windows executable.
  MsiPackage,
  DebianPackage,
};

[[nodiscard]] std::optional<PackageKind> detect_package_kind(std::span<const uint8_t> bytes);

// The kind, when `system` can install it. A zip archive is accepted
// everywhere; the installer inside it is looked for after unpacking.
[[nodiscard]] Result<PackageKind> installable_package_kind(std::span<const uint8_t> bytes,
                                                           OperatingSystem system);

// The kind of an installer file inside an archive, by its extension, which
// must be written exactly ("exe", "msi" or "deb", lower case).
[[nodiscard]] std::optional<PackageKind> installer_kind_for_extension(std::string_view extension,
                                                                      OperatingSystem system);

// The extension of a single-file package of `kind`, with its dot.
[[nodiscard]] std::string_view package_extension(PackageKind kind);

}  // namespace velmora
