#pragma once

// The per-user folders the program keeps its files in, and the system's icon
// metric. Paths are UTF-8 on every platform.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::platform {

class Folders {
 public:
  virtual ~Folders() = default;

  // The folder for the web profile and other data that stays on this
  // machine, joined with the application identifier. Resolving does not
  // create it.
  [[nodiscard]] virtual Result<std::string> app_data_folder(std::string_view app_id) const = 0;
  // The folder for the user's settings (the window state), joined with the
  // application identifier. Resolving does not create it.
  [[nodiscard]] virtual Result<std::string> app_config_folder(std::string_view app_id) const = 0;

  // Creates `path` and every missing parent; new folders are the user's own.
  [[nodiscard]] virtual Result<void> create_folder_with_parents(const std::string& path) const = 0;

  // The system's large icon size in pixels, or 0 when it cannot be told.
  [[nodiscard]] virtual int large_icon_size() const = 0;
};

}  // namespace velmora::platform
