#pragma once

// Native message dialogs of the GTK shell.

#include <memory>

#include "platform/dialogs.h"

namespace velmora::gtk {

// Dialogs shown from the default main context, which the shell's event loop
// runs. They can be asked for before the shell exists; they appear once the
// loop runs.
[[nodiscard]] std::unique_ptr<platform::MessageDialogs> create_message_dialogs();

}  // namespace velmora::gtk
