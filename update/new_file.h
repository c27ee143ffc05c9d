#pragma once

// Opening a file that must not exist yet, for writing bytes, from a path in
// the system's own encoding (UTF-16 on Windows).

#include <cstdio>
#include <filesystem>

namespace velmora {

// Creates `path` and opens it for binary writing; fails (null, errno set)
// when anything already exists there, so an existing file or link is never
// written through.
[[nodiscard]] std::FILE* open_new_file(const std::filesystem::path& path);

}  // namespace velmora
