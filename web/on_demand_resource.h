#pragma once

// When a costly resource of the windows (the spelling dictionaries) is held:
// from its first use, until every window that may use it has been hidden for
// a while. The caller carries out what this decides; nothing here knows of a
// toolkit or a clock.

#include <functional>

namespace velmora {

class OnDemandResource {
 public:
  struct Operations {
    std::function<void()> load;
    std::function<void()> release;
    // Starts (or restarts) the one release timer, whose end the caller
    // reports with release_timer_fired().
    std::function<void()> arm_release_timer;
    std::function<void()> cancel_release_timer;
  };

  explicit OnDemandResource(Operations operations) : ops_(std::move(operations)) {}

  // A window shows a page that needs the resource now.
  void used();
  void window_shown();
  void window_hidden();
  void release_timer_fired();

  [[nodiscard]] bool loaded() const { return loaded_; }

 private:
  void update_timer();

  Operations ops_;
  bool loaded_ = false;
  bool timer_armed_ = false;
  int shown_windows_ = 0;
};

}  // namespace velmora
