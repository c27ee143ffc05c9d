#pragma once

#include <string_view>

#include "base/result.h"

namespace velmora::platform {

// Hands a URL to the desktop's default handler for its scheme, synchronously
// on the calling thread.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  [[nodiscard]] virtual Result<void> open(std::string_view url) = 0;
};

}  // namespace velmora::platform
