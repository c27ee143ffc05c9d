// The window-state file reader and writer. An accepted text gives records
// that the writer writes in its own layout, and that layout reads back to
// the same records and is written again byte for byte. The input's records
// are also written from raw field values, so the writer sees every number.

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/strict_json.h"
#include "window_state/window_state_file.h"

using namespace velmora;

namespace {

void check_written_form(const WindowStateCache& cache, std::string_view origin) {
  const std::string text = serialize_window_state(cache);
  const auto again = parse_window_state(text);
  fuzz::require(again.has_value(), "the writer's text does not read back", text);
  fuzz::require(*again == cache, "the writer's text reads back to other records", origin);
  fuzz::require(serialize_window_state(*again) == text, "the writer's layout is not stable", text);
  // The writer's text is plain JSON, with no line feed at its end.
  fuzz::require(!nlohmann::json::parse(text, nullptr, false).is_discarded(),
                "the writer's text is not JSON", text);
  fuzz::require(text.empty() || text.back() != '\n', "the writer ends with a line feed", text);
}

// One record from 26 raw bytes, its label from the rest (valid UTF-8 only:
// labels are window names the program gives).
WindowStateCache record_from_bytes(fuzz::ByteCursor& cursor) {
  WindowStateRecord record;
  auto take_u32 = [&cursor] {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | cursor.take_byte();
    return value;
  };
  record.width = take_u32();
  record.height = take_u32();
  record.x = static_cast<int32_t>(take_u32());
  record.y = static_cast<int32_t>(take_u32());
  record.prev_x = static_cast<int32_t>(take_u32());
  record.prev_y = static_cast<int32_t>(take_u32());
  const uint8_t flags = cursor.take_byte();
  record.maximized = (flags & 1) != 0;
  record.visible = (flags & 2) != 0;
  record.decorated = (flags & 4) != 0;
  record.fullscreen = (flags & 8) != 0;
  std::string label(cursor.rest());
  if (!fuzz::is_valid_utf8(label)) label = "main";
  return WindowStateCache{{label, record}};
}

// The file's rules, read off a whole document: what the event reader must
// agree with. Only used on documents without a repeated member anywhere,
// since a document model keeps just one of them.
std::optional<WindowStateCache> reference_reading(const nlohmann::json& document) {
  static constexpr std::array<const char*, 10> kKeys = {
      "width",  "height",    "x",       "y",         "prev_x",
      "prev_y", "maximized", "visible", "decorated", "fullscreen"};
  if (!document.is_object()) return std::nullopt;
  WindowStateCache cache;
  for (const auto& [label, value] : document.items()) {
    std::array<const nlohmann::json*, 10> fields{};
    if (value.is_object()) {
      for (size_t i = 0; i < kKeys.size(); ++i) {
        if (!value.contains(kKeys[i])) return std::nullopt;
        fields[i] = &value.at(kKeys[i]);
      }
    } else if (value.is_array() && value.size() == kKeys.size()) {
      for (size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value.at(i);
    } else {
      return std::nullopt;
    }
    auto integer = [&fields](size_t i, int64_t low, int64_t high) -> std::optional<int64_t> {
      const nlohmann::json& field = *fields[i];
      if (field.is_number_unsigned()) {
        const auto number = field.get<uint64_t>();
        if (number > static_cast<uint64_t>(high)) return std::nullopt;
        return static_cast<int64_t>(number);
      }
      if (!field.is_number_integer()) return std::nullopt;
      const auto number = field.get<int64_t>();
      if (number < low || number > high) return std::nullopt;
      return number;
    };
    WindowStateRecord record;
    const auto width = integer(0, 0, UINT32_MAX);
    const auto height = integer(1, 0, UINT32_MAX);
    std::array<std::optional<int64_t>, 4> places;
    for (size_t i = 0; i < places.size(); ++i) places[i] = integer(2 + i, INT32_MIN, INT32_MAX);
    if (!width || !height || !places[0] || !places[1] || !places[2] || !places[3])
      return std::nullopt;
    for (size_t i = 6; i < kKeys.size(); ++i)
      if (!fields[i]->is_boolean()) return std::nullopt;
    record.width = static_cast<uint32_t>(*width);
    record.height = static_cast<uint32_t>(*height);
    record.x = static_cast<int32_t>(*places[0]);
    record.y = static_cast<int32_t>(*places[1]);
    record.prev_x = static_cast<int32_t>(*places[2]);
    record.prev_y = static_cast<int32_t>(*places[3]);
    record.maximized = fields[6]->get<bool>();
    record.visible = fields[7]->get<bool>();
    record.decorated = fields[8]->get<bool>();
    record.fullscreen = fields[9]->get<bool>();
    cache[label] = record;
  }
  return cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cache = parse_window_state(input);
  if (cache) {
    // The reader accepts only what a JSON reader accepts.
    fuzz::require(!nlohmann::json::parse(input, nullptr, false).is_discarded(),
                  "the window-state reader accepts text that is not JSON", input);
    check_written_form(*cache, input);
  }

  // Against the rules read off the whole document, when it repeats no
  // member (a byte order mark is refused, though JSON readers skip it).
  if (const auto document = parse_strict_json(input);
      document && !input.starts_with("\xEF\xBB\xBF")) {
    const auto expected = reference_reading(*document);
    fuzz::require(cache.has_value() == expected.has_value(),
                  cache ? "the window-state reader accepts a file the rules refuse"
                        : "the window-state reader refuses a file the rules accept",
                  input);
    if (cache)
      fuzz::require(*cache == *expected, "the window-state reader reads other records", input);
  }

  fuzz::ByteCursor cursor(data, size);
  check_written_form(record_from_bytes(cursor), input);
  return 0;
}
