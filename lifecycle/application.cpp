/*
 * Shares one window shell between the main thread and threads that post to it, and runs the exit
 * in stages. The methods read the shell through shell_view_, and post holds shell_mutex_ across
 * its call so detach_shell cannot take the shell away meanwhile. Exit goes through exiting into
 * pre_exit_cleanup, each guarded by a flag against repeats.
 */
#include "lifecycle/application.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velmora {

// Moving in_order moves only the owning pointers, so the facilities keep their addresses and both
// references stay valid.
Application::Application(Configuration config, RegisteredFacilities facilities, TaskRuntime& tasks)
    : config_(std::move(config)),
      facilities_(std::move(facilities.in_order)),
      url_opener_(facilities.url_opener),
      dialogs_(facilities.dialogs),
      tasks_(tasks) {}

AppHandle Application::create(Configuration config, RegisteredFacilities facilities,
                              TaskRuntime& tasks) {
  return AppHandle(new Application(std::move(config), std::move(facilities), tasks));
}

bool Application::post(std::function<void(Application&)> request) {
  std::unique_lock lock(shell_mutex_);
  platform::WindowShell* shell = shell_view_.load();
  if (!shell) return false;
  // The captured handle keeps the application alive until the request has run or been dropped.
  return shell->post([self = shared_from_this(), request = std::move(request)] { request(*self); });
}

void Application::detach_shell() {
  std::unique_ptr<platform::WindowShell> shell;
  {
    std::lock_guard lock(shell_mutex_);
    shell_view_.store(nullptr);
    shell = std::move(shell_);
  }
  // Destroyed outside the lock: the hooks it holds may hold the last handle
  // but one, and a task refused meanwhile must not wait for us.
  shell.reset();
}

platform::WebWindow* Application::find_window(std::string_view label) const {
  platform::WindowShell* shell = shell_view_.load();
  return shell ? shell->find_window(label) : nullptr;
}

void Application::quit() {
  if (platform::WindowShell* shell = shell_view_.load(); shell && shell->request_exit(0)) return;
  pre_exit_cleanup();
  // _Exit runs neither destructors nor exit handlers, so buffered output is flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

void Application::exiting() {
  if (std::exchange(exited_, true)) return;
  for (const auto& facility : facilities_) facility->exiting(*this);
  pre_exit_cleanup();
}

void Application::pre_exit_cleanup() {
  // Held through each release() and not recursive: a facility must not call back into this from
  // there.
  std::lock_guard lock(cleanup_mutex_);
  if (std::exchange(cleaned_up_, true)) return;
  if (platform::WindowShell* shell = shell_view_.load()) shell->pre_exit_cleanup();
  for (const auto& facility : facilities_) facility->release();
}

void Application::restore_after_cleanup() {
  std::lock_guard lock(cleanup_mutex_);
  // Clearing the flag lets a later exit run the clean-up again.
  if (!std::exchange(cleaned_up_, false)) return;
  if (platform::WindowShell* shell = shell_view_.load()) shell->restore_after_cleanup();
  for (const auto& facility : facilities_) facility->reacquire(*this);
}

}  // namespace velmora
