/*
 * Supplies the names by which the manifest knows a platform. platform_keys combines target, arch
 * and bundle_type into lookup keys, and missing_platforms_text formats such a list for the error
 * message.
 */
#include "update/platform_facts.h"

namespace velmora {

std::string_view PlatformFacts::target() const {
  return system == OperatingSystem::Windows ? "windows" : "linux";
}

std::string_view PlatformFacts::bundle_type() const {
  if (!installer) return "unknown";
  return *installer == InstallerKind::SetupProgram ? "nsis" : "msi";
}

// The more specific key must come first, since callers try them in order. Windows with an Msi
// installer gives "windows-x86_64-msi", then "windows-x86_64"; Linux without an installer kind
// gives only "linux-x86_64".
std::vector<std::string> PlatformFacts::platform_keys() const {
  const std::string base = std::string(target()) + "-" + std::string(arch());
  std::vector<std::string> keys;
  if (installer) keys.push_back(base + "-" + std::string(bundle_type()));
  keys.push_back(base);
  return keys;
}

PlatformFacts windows_platform(std::optional<InstallerKind> installer) {
  return PlatformFacts{OperatingSystem::Windows, installer};
}

PlatformFacts linux_platform() {
  return PlatformFacts{OperatingSystem::Linux, std::nullopt};
}

PlatformFacts current_platform() {
#ifdef _WIN32
  // The Windows build as specified carries no installer kind.
  return windows_platform(std::nullopt);
#else
  return linux_platform();
#endif
}

// Two keys "a" and "b" are listed as ["a", "b"]; an empty list is shown as [].
std::string missing_platforms_text(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  list += "]";
  return "None of the fallback platforms `" + list +
         "` were found in the response `platforms` object";
}

}  // namespace velmora
