#pragma once

// Sends the program's diagnostics through GLib's structured logging, which
// reaches the system journal when there is one and standard error otherwise.

namespace velmora::gtk {

void install_structured_log();

}  // namespace velmora::gtk
