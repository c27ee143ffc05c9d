#pragma once

// The statuses the process ends with, which both window shells and the
// process entry share: a launcher or a service manager tells them apart.

namespace velmora {

inline constexpr int kExitOk = 0;
// Start-up did not finish: the configuration, a facility, the window shell or
// the set-up step on the event loop's first turn failed.
inline constexpr int kExitStartupFailed = 101;

}  // namespace velmora
