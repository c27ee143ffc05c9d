/*
 * Cleans, trims and percent-decodes text that may not be valid UTF-8. One decoder serves all
 * three: it yields a code point with its byte length, or the number of malformed bytes to skip.
 * Malformed input is not an error; it becomes U+FFFD unless the caller drops that, and when
 * trimming it simply ends the trim.
 */
#include "base/text.h"

#include <cstdint>
#include <optional>

namespace velmora::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Decoded {
  char32_t code_point;
  size_t length;
};

// Decodes one code point at the start of `bytes`. On failure returns the
// length of the maximal subpart to replace (at least 1), as the WHATWG
// decoder does.
std::optional<Decoded> decode_one(std::string_view bytes, size_t& invalid_length) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // Reads the first byte unchecked, so `bytes` must not be empty.
  const uint8_t lead = byte(0);
  invalid_length = 1;
  if (lead < 0x80) return Decoded{lead, 1};

  size_t needed = 0;
  char32_t code_point = 0;
  uint8_t lower = 0x80;
  uint8_t upper = 0xBF;
  // C0 and C1 could only start overlong forms, so they end in the failure branch, as do stray
  // continuation bytes and F5 upwards.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    // The first continuation byte has a narrower range after some leads: E0 and F0 exclude
    // overlong forms, ED surrogates, F4 values above U+10FFFF.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    code_point = lead & 0x07;
  } else {
    return std::nullopt;
  }

  for (size_t i = 1; i <= needed; ++i) {
    if (i >= bytes.size()) {
      invalid_length = i;
      return std::nullopt;
    }
    const uint8_t continuation = byte(i);
    if (continuation < lower || continuation > upper) {
      // E2 82 41 fails at i = 2, so two bytes become one replacement and 41 is read afresh.
      invalid_length = i;
      return std::nullopt;
    }
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (continuation & 0x3F);
  }
  return Decoded{code_point, needed + 1};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  return utf8_lossy_without(bytes, [](char32_t) { return false; });
}

std::string utf8_lossy_without(std::string_view bytes, bool (*drop)(char32_t)) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t invalid_length = 1;
    if (auto decoded = decode_one(bytes, invalid_length)) {
      if (!drop(decoded->code_point)) out.append(bytes.substr(0, decoded->length));
      bytes.remove_prefix(decoded->length);
    } else {
      // A malformed sequence is offered to `drop` as U+FFFD, so one test covers it and a genuine
      // U+FFFD.
      if (!drop(0xFFFD)) out.append(kReplacement);
      bytes.remove_prefix(invalid_length);
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Leading side: decode forwards.
  while (!text.empty()) {
    size_t invalid_length = 1;
    auto decoded = decode_one(text, invalid_length);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    text.remove_prefix(decoded->length);
  }
  // Trailing side: find the start of the last code point, at most 4 bytes back.
  while (!text.empty()) {
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::string_view last = text.substr(start);
    size_t invalid_length = 1;
    auto decoded = decode_one(last, invalid_length);
    // For the bytes 20 80 the decoded length is 1 but `last` has 2 bytes, so the stray byte stops
    // the trim.
    if (!decoded || decoded->length != last.size() || !is_white_space(decoded->code_point)) break;
    text.remove_suffix(last.size());
  }
  return text;
}

std::string percent_decode_lossy(std::string_view text) {
  // Escapes are gathered as bytes first, since one character may span several: %C3%A9 becomes C3
  // A9, a single code point.
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape stays as it is: "%4" and "%zz" pass through.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  // The size test comes first; otherwise the unsigned subtraction could wrap.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace velmora::text
