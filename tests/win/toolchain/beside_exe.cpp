/*
 * Asks Windows for the running program's path and joins the name to its folder; a failed query
 * gives an empty path.
 */
#include "beside_exe.h"

#include <windows.h>

#include <string>

std::filesystem::path beside_exe(std::wstring_view name) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means a cut-off path.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer).parent_path() / name;
}
