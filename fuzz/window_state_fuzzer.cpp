// The window-state file reader and writer. An accepted text gives records
// that the writer writes in its own layout, and that layout reads back to
// the same records and is written again byte for byte. The input's records
// are also written from raw field values, so the writer sees every number.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/window_state_file.h"
#include "fuzz/fuzz_support.h"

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

  fuzz::ByteCursor cursor(data, size);
  check_written_form(record_from_bytes(cursor), input);
  return 0;
}
