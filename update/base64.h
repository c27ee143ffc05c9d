#pragma once

// Base64 with the standard alphabet and canonical padding, as the update key
// and signatures are written. Its error texts reach the user unchanged.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

// Decodes `text`. It accepts only the standard alphabet with "=" padding to a
// whole group of four, no white space, and no stray bits in the last symbol.
[[nodiscard]] Result<std::vector<uint8_t>> base64_decode(std::string_view text);

}  // namespace velmora
