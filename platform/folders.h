#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::platform {

// Per-user folders, joined with the application identifier. Resolving does not
// create them.
[[nodiscard]] Result<std::string> app_data_folder(std::string_view app_id);
[[nodiscard]] Result<std::string> app_config_folder(std::string_view app_id);

// Creates `path` and every missing parent (mode 0700 for new folders).
[[nodiscard]] Result<void> create_folder_with_parents(const std::string& path);

// The system's large icon size in pixels, or 0 when it cannot be told.
[[nodiscard]] int large_icon_size();

}  // namespace velmora::platform
