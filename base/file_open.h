#pragma once

// Opening files by paths that may hold any Unicode character: the system's
// narrow fopen reads a path in the ANSI code page on Windows, not as UTF-8.

#include <cstdio>
#include <filesystem>
#include <string>

namespace velmora {

// Creates `path` and opens it for binary writing; fails (null, errno set)
// when anything already exists there, so an existing file or link is never
// written through.
[[nodiscard]] std::FILE* open_new_file(const std::filesystem::path& path);

// Opens the file at the UTF-8 `path` for binary reading; null on failure.
[[nodiscard]] std::FILE* open_for_reading(const std::string& path);

}  // namespace velmora
