#pragma once

// The running application. Hooks, handlers and tasks each hold their own
// AppHandle; windows are reached only through it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/task_runtime.h"
#include "config/configuration.h"
#include "lifecycle/facility.h"
#include "lifecycle/registered_facilities.h"
#include "platform/url_opener.h"
#include "platform/window_shell.h"

namespace velmora {

class Application;
using AppHandle = std::shared_ptr<Application>;

class Application : public std::enable_shared_from_this<Application> {
 public:
  [[nodiscard]] static AppHandle create(Configuration config, RegisteredFacilities facilities,
                                        TaskRuntime& tasks);

  [[nodiscard]] const Configuration& config() const { return config_; }
  [[nodiscard]] TaskRuntime& tasks() { return tasks_; }
  [[nodiscard]] const std::vector<std::unique_ptr<Facility>>& facilities() const {
    return facilities_;
  }
  // The two services that features call directly; the application holds
  // them with the other facilities.
  [[nodiscard]] UrlOpenerFacility& url_opener() const { return url_opener_; }
  [[nodiscard]] DialogFacility& dialogs() const { return dialogs_; }

  template <typename T>
  [[nodiscard]] T* facility() const {
    for (const auto& facility : facilities_) {
      if (auto* match = dynamic_cast<T*>(facility.get())) return match;
    }
    return nullptr;
  }

  // The window shell, once start-up has created it; null before.
  [[nodiscard]] platform::WindowShell* shell() const { return shell_view_.load(); }
  // Main thread, once. Tasks and listener threads may post from then on.
  void attach_shell(std::unique_ptr<platform::WindowShell> shell) {
    std::lock_guard lock(shell_mutex_);
    shell_ = std::move(shell);
    shell_view_.store(shell_.get());
  }

  // Main thread, after the loop has ended: destroys the shell and with it
  // every window and the hooks they hold, which hold the application. Done
  // here, the toolkit's objects go on the thread that owns them, and a handle
  // dropped last on a worker frees only the application itself.
  void detach_shell();

  // Runs `request` on the main thread with the application. Safe from any
  // thread. Returns false, dropping the request at once, when no event loop
  // will run it.
  bool post(std::function<void(Application&)> request);

  // The window with this label, or null. Main thread only.
  [[nodiscard]] platform::WebWindow* find_window(std::string_view label) const;

  // Ends the event loop with status 0; when the loop cannot be asked, cleans
  // up and ends the process at once with 0.
  void quit();

  // The exit event: facilities do their final work, then everything held
  // outside the process is released. Runs once: an ending session may bring
  // it forward, before the loop has ended.
  void exiting();

  // Removes the tray icon and lets the facilities release what they hold.
  // Runs at most once, unless restore_after_cleanup undoes it.
  void pre_exit_cleanup();

  // The exit that pre_exit_cleanup prepared did not happen: the shell shows
  // its tray again and the facilities take back what they released. Main
  // thread only; nothing happens when there was no clean-up.
  void restore_after_cleanup();

 private:
  Application(Configuration config, RegisteredFacilities facilities, TaskRuntime& tasks);

  Configuration config_;
  std::vector<std::unique_ptr<Facility>> facilities_;
  UrlOpenerFacility& url_opener_;
  DialogFacility& dialogs_;
  TaskRuntime& tasks_;
  std::unique_ptr<platform::WindowShell> shell_;
  // What other threads read: the shell appears while they may be posting.
  std::atomic<platform::WindowShell*> shell_view_{nullptr};
  // Held while another thread posts, so that the shell cannot go meanwhile.
  std::mutex shell_mutex_;
  std::mutex cleanup_mutex_;
  bool cleaned_up_ = false;
  bool exited_ = false;
};

}  // namespace velmora
