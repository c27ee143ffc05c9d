#pragma once

// The main window as every feature knows it: its label, and bringing it
// forward. Building it, with the hooks of every feature, is the program's
// composition and lives in app/.

#include <string_view>

#include "lifecycle/application.h"

namespace velmora {

inline constexpr std::string_view kMainWindowLabel = "main";

// Brings a window forward: un-minimises, shows and focuses it, in that
// order. A step that fails is dropped by the window and the next is still
// tried, so that a window the desktop will not focus is at least in view.
// `activation_token` is as for platform::WebWindow::focus.
void bring_forward(platform::WebWindow& window, std::string_view activation_token);

// Brings the main window forward, if there is one. A later launch passes the
// activation token its launcher gave it, so that desktops which prevent focus
// stealing let this process take the foreground.
void show_main_window(const AppHandle& app, std::string_view activation_token = {});

}  // namespace velmora
