#include "window/main_window.h"

namespace velmora {

void show_main_window(const AppHandle& app, std::string_view activation_token) {
  platform::WebWindow* window = app->find_window(kMainWindowLabel);
  if (!window) return;
  window->unminimize();
  window->show();
  window->focus(activation_token);
}

}  // namespace velmora
