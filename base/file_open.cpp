/*
 * Opens files through the wide-character call on Windows and plain fopen elsewhere.
 */
#include "base/file_open.h"

#include <string_view>

namespace velmora {

std::FILE* open_new_file(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wbx");
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

std::FILE* open_for_reading(const std::string& path) {
#ifdef _WIN32
  // The char8_t string makes path decode UTF-8 rather than the ANSI code page.
  const std::u8string utf8(path.begin(), path.end());
  return _wfopen(std::filesystem::path(utf8).c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace velmora
