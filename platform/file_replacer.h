#pragma once

// Writing a whole file so that readers, and the next start after a crash or a
// full disk, see either the previous file or the new one, never a part.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::platform {

class FileReplacer {
 public:
  virtual ~FileReplacer() = default;

  // Replaces the file at `path` (UTF-8) with `bytes`: they are written to a
  // temporary file in the same folder, flushed, and put in the file's place
  // in one step. On failure the previous file is untouched and no temporary
  // file is left behind.
  [[nodiscard]] virtual Result<void> replace(const std::string& path,
                                             std::string_view bytes) const = 0;
};

}  // namespace velmora::platform
