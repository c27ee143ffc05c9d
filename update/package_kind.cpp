/*
 * Recognises an update package by its leading bytes and decides whether an operating system can
 * install it. installable_package_kind builds on detect_package_kind and turns both an unknown
 * format and one for the other system into the same error. The remaining two functions map between
 * file extensions and kinds, without looking at content.
 */
#include "update/package_kind.h"

#include <algorithm>
#include <array>

namespace velmora {
namespace {

// The length is tested first so that short input is simply no match and std::equal stays within
// `bytes`. The cast is needed where char is signed: there the prefix byte 0xD0 would be -48 and
// never equal 208.
bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

// A Debian package is an ar archive whose first member is "debian-binary";
// the member's name field is padded with blanks, or ended with "/" by GNU ar.
bool is_debian_package(std::span<const uint8_t> bytes) {
  constexpr std::string_view kMember = "debian-binary";
  // The 8-byte archive magic is followed by the member's 16-byte name field, so 24 bytes must be
  // there before it can be cut out.
  if (!starts_with(bytes, "!<arch>\n") || bytes.size() < 8 + 16) return false;
  const auto name = bytes.subspan(8, 16);
  if (!starts_with(name, kMember)) return false;
  // The member name has 13 characters, leaving 3 bytes of the field: either three blanks, or "/"
  // and two blanks. A longer name such as "debian-binary2" is therefore refused.
  return std::all_of(name.begin() + kMember.size(), name.end(),
                     [](uint8_t c) { return c == ' '; }) ||
         (name[kMember.size()] == '/' && std::all_of(name.begin() + kMember.size() + 1, name.end(),
                                                     [](uint8_t c) { return c == ' '; }));
}

}  // namespace

std::optional<PackageKind> detect_package_kind(std::span<const uint8_t> bytes) {
  using namespace std::string_view_literals;
  static constexpr std::array kZipSignatures = {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv,
                                                "PK00PK\x03\x04"sv};
  // The formats tested in this function begin with different bytes, so the order of the tests does
  // not affect the result.
  for (const auto signature : kZipSignatures) {
    if (starts_with(bytes, signature)) return PackageKind::ZipArchive;
  }
  if (starts_with(bytes, "MZ")) return PackageKind::SetupProgram;
  if (starts_with(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::MsiPackage;
  if (is_debian_package(bytes)) return PackageKind::DebianPackage;
  return std::nullopt;
}

Result<PackageKind> installable_package_kind(std::span<const uint8_t> bytes,
                                             OperatingSystem system) {
  const auto kind = detect_package_kind(bytes);
  // `kind` is tested first because it is dereferenced in the rest of the condition.
  const bool installable =
      kind && (*kind == PackageKind::ZipArchive ||
               (system == OperatingSystem::Windows &&
                (*kind == PackageKind::SetupProgram || *kind == PackageKind::MsiPackage)) ||
               (system == OperatingSystem::Linux && *kind == PackageKind::DebianPackage));
  if (!installable) return Error("invalid updater binary format");
  return *kind;
}

// The extension comes without its dot, unlike the result of package_extension, so ".exe" gives no
// kind. "zip" gives none either, so a nested archive does not count as an installer.
std::optional<PackageKind> installer_kind_for_extension(std::string_view extension,
                                                        OperatingSystem system) {
  if (system == OperatingSystem::Windows) {
    if (extension == "exe") return PackageKind::SetupProgram;
    if (extension == "msi") return PackageKind::MsiPackage;
  } else if (extension == "deb") {
    return PackageKind::DebianPackage;
  }
  return std::nullopt;
}

std::string_view package_extension(PackageKind kind) {
  switch (kind) {
    case PackageKind::SetupProgram:
      return ".exe";
    case PackageKind::MsiPackage:
      return ".msi";
    case PackageKind::DebianPackage:
      return ".deb";
    case PackageKind::ZipArchive:
      return ".zip";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

}  // namespace velmora
