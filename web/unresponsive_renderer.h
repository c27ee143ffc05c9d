#pragma once

// Whether a renderer that the engine reports as unresponsive should be ended.
// Engines repeat the report every few seconds while a page does not answer,
// and a busy machine alone can cause one; ending the renderer throws away
// what the user typed. So only a renderer that has stayed unresponsive for a
// sustained time is ended: reports that keep coming for 30 s, none more than
// 15 s after the one before (a longer gap means the page answered between).

#include <chrono>
#include <optional>

namespace velmora {

enum class RendererVerdict { Wait, Restart };

class UnresponsiveRenderer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kSustained{30'000};
  static constexpr std::chrono::milliseconds kLongestGap{15'000};

  // One report of the engine's, at `now`.
  [[nodiscard]] RendererVerdict reported_at(Clock::time_point now);

  // The page answered again, or the view started over: a new run of reports
  // starts from nothing.
  void reset() {
    first_.reset();
    last_.reset();
  }

 private:
  std::optional<Clock::time_point> first_;
  std::optional<Clock::time_point> last_;
};

}  // namespace velmora
