#include "base/task_runtime.h"

#include <gtest/gtest.h>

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
  // Every task is blocked at once: the pool grew instead of queueing them.
  all_blocked.wait();
  auto later = shared->later.get_future();
  runtime.spawn([shared] { shared->later.set_value(); });
  later.wait();
  {
    std::lock_guard lock(shared->mutex);
    shared->go = true;
  }
  shared->released.notify_all();
  for (auto& done : finished) done.wait();
}

TEST(TaskRuntime, TimersFireInDueOrder) {
  struct Shared {
    std::mutex mutex;
    std::vector<int> order;
    std::promise<std::vector<int>> done;
  };
  auto shared = std::make_shared<Shared>();
  auto done = shared->done.get_future();
  auto record = [shared](int value) {
    std::unique_lock lock(shared->mutex);
    shared->order.push_back(value);
    if (shared->order.size() < 3) return;
    auto order = shared->order;
    lock.unlock();
    shared->done.set_value(std::move(order));
  };
  TaskRuntime& runtime = TaskRuntime::instance();
  runtime.spawn_after(std::chrono::milliseconds(60), [record] { record(3); });
  runtime.spawn_after(std::chrono::milliseconds(0), [record] { record(1); });
  runtime.spawn_after(std::chrono::milliseconds(30), [record] { record(2); });
  EXPECT_EQ(done.get(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace velmora
