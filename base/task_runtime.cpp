/*
 * Runs tasks on detached worker threads that share one mutex-guarded queue. A due timer's task
 * enters the same queue through a single timer thread, so tasks never run on that thread. A worker
 * is added when more tasks are queued than workers are idle, and then loops for good.
 */
#include "base/task_runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace velmora {

struct TaskRuntime::State {
  struct Timer {
    std::chrono::steady_clock::time_point due;
    uint64_t sequence;
    std::function<void()> task;
    // With std::greater the earliest due time is on top, and equal times leave in the order they
    // were added.
    bool operator>(const Timer& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable timers_changed;
  std::deque<std::function<void()>> queue;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers;
  uint64_t next_sequence = 0;
  size_t idle_workers = 0;
  bool timer_thread_started = false;

  // Called with the lock held; it comes back released if a thread was started, so a caller must
  // check before touching the state again. With one idle worker and one task still queued, a
  // second push makes 2 > 1 and starts a thread.
  void enqueue_locked(std::function<void()> task, std::unique_lock<std::mutex>& lock) {
    queue.push_back(std::move(task));
    // A worker counts as idle until it has taken a task, so a woken worker
    // that has not run yet serves only one of the queued tasks.
    if (queue.size() > idle_workers) {
      lock.unlock();
      std::thread([this] { work(); }).detach();
      return;
    }
    work_ready.notify_one();
  }

  void work() {
    std::unique_lock lock(mutex);
    while (true) {
      ++idle_workers;
      work_ready.wait(lock, [this] { return !queue.empty(); });
      --idle_workers;
      auto task = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  void run_timers() {
    std::unique_lock lock(mutex);
    while (true) {
      if (timers.empty()) {
        timers_changed.wait(lock);
        continue;
      }
      // A copy, because the heap may change while the wait releases the mutex.
      const auto due = timers.top().due;
      if (std::chrono::steady_clock::now() < due) {
        // An earlier timer added meanwhile wakes this wait, and the loop looks at the top again.
        timers_changed.wait_until(lock, due);
        continue;
      }
      // top() is const; moving only the task leaves the ordering keys intact for pop().
      auto task = std::move(const_cast<Timer&>(timers.top()).task);
      timers.pop();
      enqueue_locked(std::move(task), lock);
      if (!lock.owns_lock()) lock.lock();
    }
  }
};

TaskRuntime::TaskRuntime(std::shared_ptr<State> state) : state_(std::move(state)) {}

TaskRuntime& TaskRuntime::instance() {
  // Never destroyed: see the header.
  static TaskRuntime* const runtime = new TaskRuntime(std::make_shared<State>());
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) {
  std::unique_lock lock(state_->mutex);
  state_->enqueue_locked(std::move(task), lock);
}

void TaskRuntime::spawn_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::unique_lock lock(state_->mutex);
  state_->timers.push(
      {std::chrono::steady_clock::now() + delay, state_->next_sequence++, std::move(task)});
  if (!state_->timer_thread_started) {
    state_->timer_thread_started = true;
    std::thread([state = state_] { state->run_timers(); }).detach();
  }
  state_->timers_changed.notify_one();
}

}  // namespace velmora
