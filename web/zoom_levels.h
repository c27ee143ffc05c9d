#pragma once

// The page zoom the user chooses with Ctrl+plus, Ctrl+minus, Ctrl+0 and
// Ctrl+wheel: the steps it moves through and the small file that keeps the
// Workspace's level between runs.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

inline constexpr std::string_view kZoomFileName = ".zoom.json";
inline constexpr double kDefaultZoom = 1.0;
inline constexpr double kSmallestZoom = 0.5;
inline constexpr double kLargestZoom = 3.0;

// The next step above or below `level`; a level between two steps goes to
// the nearer one in that direction, and the ends stay where they are.
[[nodiscard]] double zoom_in(double level);
[[nodiscard]] double zoom_out(double level);

// The file's text: {"workspace": <level>}. Any level from kSmallestZoom to
// kLargestZoom is accepted, a step or not; anything else is an error.
[[nodiscard]] Result<double> parse_zoom_file(std::string_view text);
[[nodiscard]] std::string serialize_zoom_file(double level);

// The level kept in the file at `path`; the default level when the file is
// missing, unreadable or invalid.
[[nodiscard]] double read_zoom_file(const std::string& path);

}  // namespace velmora
