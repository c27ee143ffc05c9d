#pragma once

// When the program looks for updates: the manual check that the tray menu
// starts.

#include "app/application.h"

namespace velmora {

// Starts a manual update check as a detached task that holds its own copy of
// `app`, and returns at once. Several checks may run at the same time.
void start_manual_update_check(const AppHandle& app);

}  // namespace velmora
