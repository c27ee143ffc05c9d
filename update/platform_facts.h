#pragma once

// What the update client must know about the platform it runs on: the names
// the manifest uses for it and the kind of installer the program came from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class OperatingSystem { Windows, Linux };

// How the program was installed, fixed when it is packaged.
enum class InstallerKind { SetupProgram, Msi };

struct PlatformFacts {
  OperatingSystem system = OperatingSystem::Linux;
  std::optional<InstallerKind> installer;

  // "windows" or "linux".
  [[nodiscard]] std::string_view target() const;
  // Only x86-64 builds exist.
  [[nodiscard]] std::string_view arch() const { return "x86_64"; }
  // "nsis", "msi", or "unknown" without an installer kind.
  [[nodiscard]] std::string_view bundle_type() const;
  // The manifest keys to try in order: "<target>-<arch>-<kind>" first when
  // there is an installer kind, then "<target>-<arch>".
  [[nodiscard]] std::vector<std::string> platform_keys() const;
};

[[nodiscard]] PlatformFacts windows_platform(std::optional<InstallerKind> installer);
// The Linux shell has no installer kind: it installs Debian packages.
[[nodiscard]] PlatformFacts linux_platform();
// The platform this build runs on.
[[nodiscard]] PlatformFacts current_platform();

// The check's text when no key of `keys` is in the manifest's platforms.
[[nodiscard]] std::string missing_platforms_text(const std::vector<std::string>& keys);

}  // namespace velmora
