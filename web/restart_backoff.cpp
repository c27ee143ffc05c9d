/*
 * Counts failures in a row and doubles the wait with each repeat.
 */
#include "web/restart_backoff.h"

#include <algorithm>

namespace velmora {

std::chrono::milliseconds RestartBackoff::failure_at(Clock::time_point now) {
  if (now - last_start_over_ >= kSettled) failures_in_a_row_ = 0;
  const std::uint32_t in_a_row = failures_in_a_row_++;
  if (in_a_row == 0) return std::chrono::milliseconds(0);
  // At in_a_row 6 the shift stops at 5, giving 32 s, cut to 30 s.
  const std::chrono::milliseconds doubled(1000LL << std::min<std::uint32_t>(in_a_row - 1, 5));
  return std::min(doubled, kLongestWait);
}

}  // namespace velmora
