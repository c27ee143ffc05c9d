/*
 * Raises a window in fixed steps; the main window is looked up by label, and without one nothing
 * happens.
 */
#include "window/main_window.h"

namespace velmora {

void bring_forward(platform::WebWindow& window, std::string_view activation_token) {
  window.unminimize();
  window.show();
  window.focus(activation_token);
}

void show_main_window(const AppHandle& app, std::string_view activation_token) {
  if (platform::WebWindow* window = app->find_window(kMainWindowLabel)) {
    bring_forward(*window, activation_token);
  }
}

}  // namespace velmora
