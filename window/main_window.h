#pragma once

// The main window as every feature knows it: its label, and bringing it
// forward. Building it, with the hooks of every feature, is the program's
// composition and lives in app/.

#include <string_view>

#include "lifecycle/application.h"

namespace velmora {

inline constexpr std::string_view kMainWindowLabel = "main";

// Un-minimises, shows and focuses the main window, if there is one. A later
// launch passes the activation token its launcher gave it, so that desktops
// which prevent focus stealing let this process take the foreground.
void show_main_window(const AppHandle& app, std::string_view activation_token = {});

}  // namespace velmora
