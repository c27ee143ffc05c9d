#include "web/download_names.h"

#include <array>
#include <cstdio>
#include <utility>

#include "base/text.h"

namespace velmora {
namespace {

constexpr std::string_view kFallbackName = "download";

// Whether the byte starts a UTF-8 character (is not a continuation byte).
bool starts_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Cuts `text` to at most `bytes` bytes without splitting a character.
std::string_view cut_to_characters(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && !starts_character(text[bytes])) --bytes;
  return text.substr(0, bytes);
}

// The characters of Unicode's general category Cf (format), as ranges of
// code points, following UnicodeData.txt of Unicode 15.0.0. They draw
// nothing yet change how the text around them shows: a right-to-left
// override makes "nota\u202Efdp.jar" read as "notaraj.pdf", and a zero width
// space makes two different names look alike. The table is the program's own
// so the rule does not depend on what an engine's release filters.
constexpr std::array<std::array<char32_t, 2>, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

}  // namespace

bool is_format_character(char32_t code) {
  for (const auto& [first, last] : kFormatCharacters) {
    if (code < first) return false;
    if (code <= last) return true;
  }
  return false;
}

bool is_control_character(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

namespace {

// Where the extension starts in `name`, or npos when it has none. A dot at
// the start is no extension's.
size_t extension_start(std::string_view name) {
  if (const size_t tar = name.rfind(".tar."); tar != std::string_view::npos && tar > 0 &&
                                              name.find('.', tar + 5) == std::string_view::npos) {
    return tar;
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string_view::npos;
  }
  return dot;
}

std::string_view trim_dots_and_blanks(std::string_view name) {
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return text::trim_unicode_whitespace(name);
}

// Dots and blanks may surround each other (". .x"): trims until stable.
std::string trimmed_until_stable(std::string name) {
  for (std::string_view trimmed = trim_dots_and_blanks(name); trimmed.size() != name.size();
       trimmed = trim_dots_and_blanks(name)) {
    name = std::string(trimmed);
  }
  return name;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  if (const size_t separator = suggested.find_last_of("/\\"); separator != std::string_view::npos) {
    suggested.remove_prefix(separator + 1);
  }
  std::string name = trimmed_until_stable(text::utf8_lossy_without(suggested, [](char32_t code) {
    return is_control_character(code) || is_format_character(code);
  }));
  if (name.empty()) return std::string(kFallbackName);
  if (name.size() <= kLongestDownloadName) return name;

  const size_t dot = extension_start(name);
  std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  // An extension longer than a few words is part of the name, not a type.
  if (extension.size() > 32) extension = {};
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  std::string result(cut_to_characters(stem, kLongestDownloadName - extension.size()));
  result += extension;
  // The cut may end the name at a dot or a blank that was inside it.
  return trimmed_until_stable(std::move(result));
}

std::string numbered_download_name(std::string_view name, unsigned attempt) {
  if (attempt == 0) return std::string(name);
  const size_t dot = extension_start(name);
  const std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(attempt) + ")" + std::string(extension);
}

std::string partial_download_name(std::string_view name, std::string_view tag) {
  return std::string(name) + "." + std::string(tag) + ".part";
}

std::string readable_size(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1000.0;
  size_t unit = 0;
  // 999.95 kB would print as "1000,0 kB": move up a unit before rounding.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  std::string result(text);
  if (const size_t point = result.find('.'); point != std::string::npos) result[point] = ',';
  return result;
}

std::string download_progress_text(std::uint64_t received, std::uint64_t total) {
  if (total == 0 || received > total) return readable_size(received);
  const auto percent = static_cast<unsigned>(received * 100 / total);
  return std::to_string(percent) + "% \u2014 " + readable_size(received) + " de " +
         readable_size(total);
}

}  // namespace velmora
