#pragma once

// The self-check's exit statuses, which a maintainer's script may act on.

namespace velmora::selfcheck {

inline constexpr int kEverythingHeld = 0;
inline constexpr int kCheckFailed = 1;
// Wrong arguments, or the report file could not be written.
inline constexpr int kUsageOrReportFile = 2;
// No WebView2 runtime for this user: nothing of the engine could be checked.
inline constexpr int kNoRuntime = 3;

}  // namespace velmora::selfcheck
