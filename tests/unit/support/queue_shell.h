#pragma once

// A window shell without a display, standing in for the event loop: requests
// posted to the loop wait until the test runs them on its own thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/window_shell.h"

namespace velmora::test {

class QueueShell final : public platform::WindowShell {
 public:
  // The window find_window answers for its label; none when null.
  platform::WebWindow* main_window = nullptr;

  int run(std::function<Result<void>()>) override { return 0; }
  bool request_exit(int) override { return false; }
  bool post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      posted_.push_back(std::move(task));
    }
    posted_changed_.notify_all();
    return true;
  }

  // The loop's end: queued requests are dropped unrun, later ones refused.
  void end() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      dropped.swap(posted_);
    }
  }
  Result<platform::WebWindow*> create_web_window(const platform::WebWindowSettings&,
                                                 platform::WebViewHooks) override {
    return Error("no windows here");
  }
  platform::WebWindow* find_window(std::string_view label) override {
    return main_window && label == main_window->label() ? main_window : nullptr;
  }
  void pre_exit_cleanup() override {
    ++cleanups;
    cleaned_up_on = std::this_thread::get_id();
  }
  void restore_after_cleanup() override { ++restorations; }

  // Runs every request posted so far here; returns how many there were.
  size_t run_posted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

  // Waits for the next posted request and runs it here. The wait only bounds
  // a hang; the request normally arrives at once.
  bool run_next_posted() {
    std::unique_lock lock(mutex_);
    if (!posted_changed_.wait_for(lock, std::chrono::seconds(30),
                                  [this] { return !posted_.empty(); }))
      return false;
    auto task = std::move(posted_.front());
    posted_.pop_front();
    lock.unlock();
    task();
    return true;
  }

  size_t pending() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  std::atomic<int> cleanups = 0;
  std::atomic<int> restorations = 0;
  std::thread::id cleaned_up_on;

 private:
  std::mutex mutex_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
  bool ended_ = false;
};

}  // namespace velmora::test
