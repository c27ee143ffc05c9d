#pragma once

// Text helpers for UTF-8 strings received from outside: page titles, request
// paths and messages from other processes. None of them trusts its input to be
// valid UTF-8.

#include <string>
#include <string_view>

namespace velmora::text {

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with
// U+FFFD, so the result is always valid UTF-8.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);
// The same, without the characters `drop` answers true for; the U+FFFD that
// stands for an invalid sequence is judged like any other character.
[[nodiscard]] std::string utf8_lossy_without(std::string_view bytes, bool (*drop)(char32_t));

// Removes leading and trailing characters that have the Unicode White_Space
// property (not only ASCII blanks). Invalid UTF-8 is never trimmed.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// Replaces every "%XY" escape with its byte and then decodes the bytes as
// UTF-8 with replacement. A "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode_lossy(std::string_view text);

[[nodiscard]] bool starts_with(std::string_view text, std::string_view prefix);
[[nodiscard]] bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace velmora::text
