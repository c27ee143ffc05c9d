#include "update/base64.h"

#include <string>

namespace velmora {
namespace {

constexpr int kNotInAlphabet = -1;

int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return kNotInAlphabet;
}

Error invalid_symbol(unsigned char c, size_t offset) {
  return Error("Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

Result<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // The symbols end at the first "="; only more "=" may follow it.
  size_t symbols = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (symbol_value(c) == kNotInAlphabet) return invalid_symbol(c, i);
  }
  for (size_t i = symbols; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') continue;
    if (symbol_value(c) == kNotInAlphabet) return invalid_symbol(c, i);
    // More symbols after padding: the padding is misplaced, so the first "="
    // is at fault.
    return invalid_symbol('=', symbols);
  }

  const size_t remainder = symbols % 4;
  // One symbol carries only 6 bits, not a whole byte.
  if (remainder == 1) return Error("Invalid input length: " + std::to_string(text.size()));

  if (remainder != 0) {
    // The bits below the last whole byte must be zero, or two different texts
    // would decode to the same bytes.
    const size_t last = symbols - 1;
    const auto c = static_cast<unsigned char>(text[last]);
    const int unused_bits_mask = remainder == 2 ? 0x0F : 0x03;
    if ((symbol_value(c) & unused_bits_mask) != 0)
      return Error("Invalid last symbol " + std::to_string(c) + ", offset " + std::to_string(last) +
                   ".");
  }

  const size_t padding = text.size() - symbols;
  const size_t expected_padding = remainder == 0 ? 0 : 4 - remainder;
  if (padding != expected_padding) return Error("Invalid padding");

  std::vector<uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols; ++i) {
    buffer =
        (buffer << 6) | static_cast<uint32_t>(symbol_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace velmora
