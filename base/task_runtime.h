#pragma once

// The asynchronous task runtime: detached tasks on worker threads and timers.
// Tasks may block (an HTTP request, a dialog's answer), so the pool grows when
// every worker is busy instead of making later tasks wait behind them.

#include <chrono>
#include <functional>
#include <memory>

namespace velmora {

class TaskRuntime {
 public:
  // The process's runtime. It lives until the process ends and is never
  // destroyed, because detached tasks may still be running at exit.
  [[nodiscard]] static TaskRuntime& instance();

  // Runs `task` on a worker thread. Nothing waits for it.
  void spawn(std::function<void()> task);

  // Runs `task` on a worker thread once `delay` has passed.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> task);

  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

 private:
  struct State;
  explicit TaskRuntime(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace velmora
