#pragma once

// How long a window waits before it starts its web view over after a failure
// (a web process that ended, an engine that did not come up, a page that got
// no answer at all). Both shells ask this one rule, so a page that can never
// be shown costs a core at most one attempt at the longest wait, and a failure
// after a long quiet spell is answered at once.

#include <chrono>
#include <cstdint>

namespace velmora {

class RestartBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  // A failure this long after the last start-over is not a repeat of the one
  // before: the count starts afresh.
  static constexpr std::chrono::milliseconds kSettled{60'000};
  static constexpr std::chrono::milliseconds kLongestWait{30'000};

  // Records a failure at `now` and answers how long to wait before starting
  // over: nothing the first time, then 1 s, 2 s, 4 s, ... up to the longest.
  [[nodiscard]] std::chrono::milliseconds failure_at(Clock::time_point now);

  // The window started over at `now`; the next failure is measured from here.
  void started_over_at(Clock::time_point now) { last_start_over_ = now; }

 private:
  Clock::time_point last_start_over_{};
  std::uint32_t failures_in_a_row_ = 0;
};

}  // namespace velmora
