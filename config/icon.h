#pragma once

// Reading the program's icon group (.ico) into the RGBA image that the tray
// shows. The format is Windows' own; it is read here so that every platform
// shows the same pixels from one embedded file.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/image.h"
#include "base/result.h"

namespace velmora {

// The icon size to use when the system cannot tell its large icon size.
inline constexpr int kFallbackLargeIconSize = 32;

// Picks the square image of `size` pixels from an .ico file and returns it as
// RGBA. Only 32-bit BMP images are read; when every alpha byte is 0 the AND
// mask gives the transparency instead.
[[nodiscard]] Result<RgbaImage> decode_ico_image(std::span<const unsigned char> ico, int size);

}  // namespace velmora
