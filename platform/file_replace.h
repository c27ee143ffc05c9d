#pragma once

// Replacing a small file as a whole, so a reader never finds half of it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::platform {

// Replaces the file at `path` with `text`: the text goes to a temporary file
// beside it, reaches the disk, and only then takes the file's name. On
// failure the previous file is left as it was and no temporary file stays.
[[nodiscard]] Result<void> replace_file(const std::string& path, std::string_view text);

}  // namespace velmora::platform
