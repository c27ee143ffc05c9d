#include "lifecycle/application.h"

#include <cstdio>
#include <cstdlib>

namespace velmora {

Application::Application(Configuration config, std::vector<std::unique_ptr<Facility>> facilities,
                         TaskRuntime& tasks)
    : config_(std::move(config)), facilities_(std::move(facilities)), tasks_(tasks) {}

AppHandle Application::create(Configuration config,
                              std::vector<std::unique_ptr<Facility>> facilities,
                              TaskRuntime& tasks) {
  return AppHandle(new Application(std::move(config), std::move(facilities), tasks));
}

void Application::post(std::function<void(Application&)> request) {
  platform::WindowShell* shell = shell_view_.load();
  if (!shell) return;
  shell->post([self = shared_from_this(), request = std::move(request)] { request(*self); });
}

platform::WebWindow* Application::find_window(std::string_view label) const {
  platform::WindowShell* shell = shell_view_.load();
  return shell ? shell->find_window(label) : nullptr;
}

void Application::quit() {
  if (platform::WindowShell* shell = shell_view_.load(); shell && shell->request_exit(0)) return;
  pre_exit_cleanup();
  std::fflush(nullptr);
  std::_Exit(0);
}

void Application::exiting() {
  for (const auto& facility : facilities_) facility->exiting(*this);
  pre_exit_cleanup();
}

void Application::pre_exit_cleanup() {
  std::call_once(cleaned_up_, [this] {
    if (platform::WindowShell* shell = shell_view_.load()) shell->pre_exit_cleanup();
    for (const auto& facility : facilities_) facility->release();
  });
}

}  // namespace velmora
