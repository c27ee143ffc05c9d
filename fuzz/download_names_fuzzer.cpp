// Download names. Whatever a server suggests, the name the program saves
// under stays inside the download folder (no separator, never "." or "..",
// never hidden), is valid UTF-8 without control or format characters, fits
// the length limit and is already safe (made safe again it stays the same).
// The numbered and temporary names built on it keep the folder too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "web/download_names.h"

using namespace velmora;

namespace {

// Decodes valid UTF-8 one character at a time.
char32_t next_character(std::string_view text, size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (uint8_t(text[at + i]) & 0x3F);
  at += length;
  return code;
}

// The bidirectional controls named one by one, apart from the table the
// filter uses: the characters that make a name read as another.
bool is_bidirectional_control(char32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

void check_stays_in_folder(const std::string& name, std::string_view input) {
  fuzz::require(!name.empty(), "a download name is empty", input);
  fuzz::require(name != "." && name != "..", "a download name is a relative folder", input);
  fuzz::require(name.find('/') == std::string::npos, "a download name holds a '/'", name);
  fuzz::require(name.find('\0') == std::string::npos, "a download name holds a NUL", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string name = safe_download_name(input);

  check_stays_in_folder(name, input);
  fuzz::require(name.find('\\') == std::string::npos, "a download name holds a '\\'", name);
  fuzz::require(name.front() != '.', "a download name is hidden", name);
  fuzz::require(name.back() != '.', "a download name ends with a dot", name);
  fuzz::require(name.size() <= kLongestDownloadName, "a download name is too long", name);
  fuzz::require(fuzz::is_valid_utf8(name), "a download name is not valid UTF-8", name);
  for (size_t at = 0; at < name.size();) {
    const char32_t code = next_character(name, at);
    fuzz::require(code >= 0x20 && !(code >= 0x7F && code <= 0x9F),
                  "a download name holds a control character", name);
    fuzz::require(!is_bidirectional_control(code) && !is_format_character(code),
                  "a download name holds a format character", name);
  }
  fuzz::require(safe_download_name(name) == name, "a safe download name changes when made safe",
                name);

  // The names tried when this one is taken, and the one it is written under
  // while it downloads.
  for (const unsigned attempt : {1u, 9999u}) {
    const std::string numbered = numbered_download_name(name, attempt);
    check_stays_in_folder(numbered, input);
    fuzz::require(numbered != name, "a numbered name is the name itself", numbered);
  }
  check_stays_in_folder(partial_download_name(name, "k2x9q1"), input);
  return 0;
}
