#include "platform/win/webview2_runtime.h"

#include <windows.h>

#include "platform/win/wide.h"

namespace velmora::win {
namespace {

// The evergreen runtime's client key of the updater.
constexpr wchar_t kMachineKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kUserKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::optional<std::string> version_at(HKEY root, const wchar_t* key, DWORD flags) {
  wchar_t value[128]{};
  DWORD size = sizeof(value);
  if (RegGetValueW(root, key, L"pv", RRF_RT_REG_SZ | flags, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::wstring version(value);
  // An uninstalled runtime may leave its key with an empty or zero version.
  if (version.empty() || version == L"0.0.0.0") return std::nullopt;
  return narrow(version);
}

}  // namespace

std::optional<std::string> installed_webview2_runtime() {
  // The machine-wide runtime is a 32-bit installation: on 64-bit Windows its
  // key is under WOW6432Node.
  if (auto version = version_at(HKEY_LOCAL_MACHINE, kMachineKey, RRF_SUBKEY_WOW6432KEY)) {
    return version;
  }
  return version_at(HKEY_CURRENT_USER, kUserKey, 0);
}

}  // namespace velmora::win
