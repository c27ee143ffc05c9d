#pragma once

// The window-state record and the file that keeps one record per window
// label between runs.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// Sizes are the client area's, positions the frame's, all in physical
// pixels. The field order is the order of the keys in the file.
struct WindowStateRecord {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // Where `x`/`y` were before the latest move: maximizing moves the window
  // to the monitor's corner, and this keeps the place it came from. While
  // the window is maximized it is the last place the window had while it
  // was not, however many steps the maximizing took.
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowStateRecord&) const = default;

  // A record equal to the default one stands for no saved state at all.
  [[nodiscard]] bool is_default() const { return *this == WindowStateRecord{}; }
};

// Records by window label.
using WindowStateCache = std::map<std::string, WindowStateRecord, std::less<>>;

// Reads the file's text. Any JSON layout is accepted, and keys a record does
// not know are skipped; a record given as an array holds the ten values in
// key order. Anything else — a missing or repeated key, a value of the wrong
// type or out of range, text after the object — makes the whole text invalid.
[[nodiscard]] Result<WindowStateCache> parse_window_state(std::string_view text);

// The file's text: two-space indentation, record keys in field order, no
// line feed at the end, "{}" for an empty cache.
[[nodiscard]] std::string serialize_window_state(const WindowStateCache& cache);

// The records of the file at `path`; empty when it is missing, unreadable or
// invalid.
[[nodiscard]] WindowStateCache read_window_state_file(const std::string& path);

}  // namespace velmora
