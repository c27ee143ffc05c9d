#include "app/task_runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

TEST(TaskRuntime, BlockedTasksDoNotHoldBackLaterOnes) {
  TaskRuntime& runtime = TaskRuntime::instance();
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::promise<void> all_blocked;
  int blocked = 0;
  constexpr int kBlocking = 12;
  std::vector<std::promise<void>> finished(kBlocking);
  for (int i = 0; i < kBlocking; ++i) {
    runtime.spawn([&, i] {
      std::unique_lock lock(mutex);
      if (++blocked == kBlocking) all_blocked.set_value();
      released.wait(lock, [&] { return go; });
      finished[i].set_value();
    });
  }
  // Every task is blocked at once: the pool grew instead of queueing them.
  all_blocked.get_future().wait();
  std::promise<void> later;
  runtime.spawn([&] { later.set_value(); });
  later.get_future().wait();
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  released.notify_all();
  for (auto& done : finished) done.get_future().wait();
}

TEST(TaskRuntime, TimersFireInDueOrder) {
  TaskRuntime& runtime = TaskRuntime::instance();
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> done;
  auto record = [&](int value) {
    std::lock_guard lock(mutex);
    order.push_back(value);
    if (order.size() == 3) done.set_value();
  };
  runtime.spawn_after(std::chrono::milliseconds(60), [&] { record(3); });
  runtime.spawn_after(std::chrono::milliseconds(0), [&] { record(1); });
  runtime.spawn_after(std::chrono::milliseconds(30), [&] { record(2); });
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace velmora
