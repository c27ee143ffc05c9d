#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora::posix {

// Loads the first `file` found in `folders` (each relative to the folder of
// the running program, read from /proc/self/exe, never from anything a user
// could set) and returns the address of its exported `symbol`. The module
// stays loaded for the life of the process.
[[nodiscard]] Result<void*> load_program_module(const std::vector<std::string>& folders,
                                                std::string_view file, const char* symbol);

}  // namespace velmora::posix
