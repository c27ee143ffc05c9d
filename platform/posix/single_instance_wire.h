/*
 * Builds and reads integers by shifting, so the frame's byte order does not depend on the host's.
 */
#pragma once

// Little-endian integers of the second-launch socket's frames.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::platform {

// dwData (8 bytes) and cbData (4 bytes).
inline constexpr std::size_t kHeaderSize = 12;

// `bytes` must point at sizeof(Integer) readable bytes.
template <typename Integer>
[[nodiscard]] Integer read_le(const char* bytes) {
  Integer value = 0;
  // Going through unsigned char keeps a byte such as 0xFF from sign-extending over the higher
  // ones.
  for (std::size_t i = 0; i < sizeof(Integer); ++i)
    value |= static_cast<Integer>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

// A 16-bit 0x0102 becomes the bytes 02 01.
template <typename Integer>
[[nodiscard]] std::string le_bytes(Integer value) {
  std::string bytes(sizeof(Integer), '\0');
  for (std::size_t i = 0; i < sizeof(Integer); ++i)
    bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

}  // namespace velmora::platform
