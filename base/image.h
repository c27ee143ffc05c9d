#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes, red-green-blue-alpha, top row first.
};

}  // namespace velmora
