/*
 * Finds one image in an icon file and turns it into top-down RGBA. The directory is walked in file
 * order and the first entry with the right size and a supported format wins; entries in other
 * formats are passed over, but damaged or monochrome data in a matching entry ends the search with
 * an error. The pixels are then flipped, given transparency from the mask if they have none, and
 * reordered.
 */
#include "config/icon.h"

#include <cstring>
#include <utility>

namespace velmora {
namespace {

// Little-endian, like `read_u32`; neither checks bounds, so the caller must.
uint16_t read_u16(std::span<const unsigned char> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t read_u32(std::span<const unsigned char> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

constexpr size_t kDirectoryHeader = 6;
constexpr size_t kDirectoryEntry = 16;
constexpr size_t kBitmapInfoHeader = 40;

}  // namespace

Result<RgbaImage> decode_ico_image(std::span<const unsigned char> ico, int size) {
  if (size < 1) size = kFallbackLargeIconSize;
  if (ico.size() < kDirectoryHeader || read_u16(ico, 0) != 0 || read_u16(ico, 2) != 1)
    return Error("not an icon file");
  const size_t count = read_u16(ico, 4);
  if (ico.size() < kDirectoryHeader + count * kDirectoryEntry)
    return Error("truncated icon directory");

  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kDirectoryHeader + i * kDirectoryEntry;
    // The field is one byte, so 0 stands for 256. A match therefore limits `size` to 256, which
    // keeps the size products below small.
    const int width = ico[entry] == 0 ? 256 : ico[entry];
    const int height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    if (width != size || height != size) continue;

    const size_t length = read_u32(ico, entry + 8);
    const size_t offset = read_u32(ico, entry + 12);
    // Testing the offset first keeps the subtraction from wrapping round.
    if (offset > ico.size() || length > ico.size() - offset) return Error("truncated icon image");
    std::span<const unsigned char> image = ico.subspan(offset, length);
    if (image.size() < kBitmapInfoHeader || read_u32(image, 0) != kBitmapInfoHeader)
      continue;  // A PNG-compressed image; another entry may fit.
    const uint16_t bit_count = read_u16(image, 14);
    if (bit_count == 1) return Error("monochrome icons are not supported");
    if (bit_count != 32) continue;

    const auto side = static_cast<size_t>(size);
    const size_t color_bytes = side * side * 4;
    // Mask rows hold one bit per pixel, padded to 32 bits: 16 pixels take 4 bytes, 48 take 8.
    const size_t mask_stride = ((side + 31) / 32) * 4;
    if (image.size() < kBitmapInfoHeader + color_bytes + mask_stride * side)
      return Error("truncated icon image");
    std::span<const unsigned char> color = image.subspan(kBitmapInfoHeader, color_bytes);
    std::span<const unsigned char> mask = image.subspan(kBitmapInfoHeader + color_bytes);

    RgbaImage out{static_cast<uint32_t>(size), static_cast<uint32_t>(size),
                  std::vector<uint8_t>(color_bytes)};
    // Bitmaps in icons are stored bottom row first.
    for (size_t row = 0; row < side; ++row) {
      std::memcpy(&out.pixels[row * side * 4], &color[(side - 1 - row) * side * 4], side * 4);
    }
    // Without this an image that relies on its mask alone would be wholly invisible.
    bool no_alpha = true;
    for (size_t p = 3; p < out.pixels.size() && no_alpha; p += 4) no_alpha = out.pixels[p] == 0;
    if (no_alpha) {
      for (size_t row = 0; row < side; ++row) {
        const size_t mask_row = side - 1 - row;
        for (size_t column = 0; column < side; ++column) {
          // The highest bit is the leftmost pixel: column 10 is bit 5 of byte 1.
          const bool transparent =
              (mask[mask_row * mask_stride + column / 8] >> (7 - column % 8)) & 1;
          out.pixels[(row * side + column) * 4 + 3] = transparent ? 0 : 255;
        }
      }
    }
    // Bitmaps store blue first; swapping it with red gives RGBA.
    for (size_t p = 0; p < out.pixels.size(); p += 4) std::swap(out.pixels[p], out.pixels[p + 2]);
    return out;
  }
  return Error("no icon image of the requested size");
}

}  // namespace velmora
