#pragma once

// Waiting on the UI thread for something the engine does: the thread's
// messages keep being dispatched meanwhile, since every answer of the engine
// comes through them.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

#include "base/result.h"

namespace velmora::selfcheck {

using Clock = std::chrono::steady_clock;

// Dispatches messages until `done` holds (true) or `deadline` passes (false).
[[nodiscard]] bool pump_until(const std::function<bool()>& done, Clock::time_point deadline);

// Runs tasks on the UI thread from its message loop, after the engine event
// that posted them has returned to the engine.
class Poster {
 public:
  [[nodiscard]] static Result<std::unique_ptr<Poster>> create();
  ~Poster();
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;

  void post(std::function<void()> task);

 private:
  Poster() = default;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
};

}  // namespace velmora::selfcheck
