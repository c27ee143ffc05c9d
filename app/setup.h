#pragma once

#include "lifecycle/application.h"
#include "window/main_window.h"

namespace velmora {

// The main window as the program makes it, on the start page with the
// document script, before the zoom level the user chose is applied.
[[nodiscard]] platform::WebWindowSettings main_window_settings();

// Creates the main window on the start page with its hooks. The set-up step
// attaches its close handler, which depends on whether the tray shows.
[[nodiscard]] Result<platform::WebWindow*> build_main_window(const AppHandle& app);

// The set-up step run on the event loop's first turn.
[[nodiscard]] Result<void> setup_step(const AppHandle& app);

}  // namespace velmora
