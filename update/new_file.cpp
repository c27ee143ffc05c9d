#include "update/new_file.h"

namespace velmora {

std::FILE* open_new_file(const std::filesystem::path& path) {
#ifdef _WIN32
  // The narrow fopen would read the path in the ANSI code page.
  return _wfopen(path.c_str(), L"wbx");
#else
  return std::fopen(path.c_str(), "wbx");
#endif
}

}  // namespace velmora
