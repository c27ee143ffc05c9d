#include "base/task_runtime.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// What the tasks share with the test lives as long as the last task that
// holds it: a task may still be returning from its last step (unlocking,
// signalling) when the test has already seen that step and ended.

// Long enough for a loaded machine; a runtime that never runs a task fails
// the test instead of hanging the suite.
constexpr auto kDeadline = std::chrono::seconds(30);

template <typename T>
[[nodiscard]] bool arrives(const std::future<T>& future) {
  return future.wait_for(kDeadline) == std::future_status::ready;
}

TEST(TaskRuntime, BlockedTasksDoNotHoldBackLaterOnes) {
  constexpr int kBlocking = 12;
  struct Shared {
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    int blocked = 0;
    std::promise<void> all_blocked;
    std::vector<std::promise<void>> finished{kBlocking};
    std::promise<void> later;
  };
  auto shared = std::make_shared<Shared>();
  auto all_blocked = shared->all_blocked.get_future();
  std::vector<std::future<void>> finished;
  for (auto& promise : shared->finished) finished.push_back(promise.get_future());

  // However the test ends, the blocked tasks are let go.
  struct Release {
    std::shared_ptr<Shared> shared;
    ~Release() {
      {
        std::lock_guard lock(shared->mutex);
        shared->go = true;
      }
      shared->released.notify_all();
    }
  };

  TaskRuntime& runtime = TaskRuntime::instance();
  for (int i = 0; i < kBlocking; ++i) {
    runtime.spawn([shared, i] {
      std::unique_lock lock(shared->mutex);
      if (++shared->blocked == kBlocking) shared->all_blocked.set_value();
      shared->released.wait(lock, [&] { return shared->go; });
      lock.unlock();
      shared->finished[static_cast<size_t>(i)].set_value();
    });
  }
  {
    Release release{shared};
    // Every task is blocked at once: the pool grew instead of queueing them.
    ASSERT_TRUE(arrives(all_blocked)) << "not every blocking task was running";
    auto later = shared->later.get_future();
    runtime.spawn([shared] { shared->later.set_value(); });
    ASSERT_TRUE(arrives(later)) << "a later task waited behind the blocked ones";
  }
  for (auto& done : finished) ASSERT_TRUE(arrives(done)) << "a released task did not finish";
}

TEST(TaskRuntime, EveryTimerFiresAndNoneBeforeItsDelay) {
  // Tasks whose timers fall due together may run on different workers in any
  // order, so what holds is when each runs, not in which order they finish.
  using Clock = std::chrono::steady_clock;
  constexpr std::array<std::chrono::milliseconds, 3> kDelays{
      std::chrono::milliseconds(60), std::chrono::milliseconds(0), std::chrono::milliseconds(30)};
  struct Shared {
    std::array<std::promise<Clock::duration>, kDelays.size()> fired;
  };
  auto shared = std::make_shared<Shared>();
  std::vector<std::future<Clock::duration>> fired;
  for (auto& promise : shared->fired) fired.push_back(promise.get_future());

  TaskRuntime& runtime = TaskRuntime::instance();
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < kDelays.size(); ++i) {
    runtime.spawn_after(kDelays[i],
                        [shared, i, start] { shared->fired[i].set_value(Clock::now() - start); });
  }
  for (size_t i = 0; i < kDelays.size(); ++i) {
    ASSERT_TRUE(arrives(fired[i])) << "the timer of " << kDelays[i].count() << " ms never fired";
    EXPECT_GE(fired[i].get(), kDelays[i]);
  }
}

}  // namespace
}  // namespace velmora
