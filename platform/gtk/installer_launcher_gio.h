#pragma once

// Hands a staged update package to the desktop: the default handler for the
// package's type (a software installer for a Debian package) opens it.

#include <functional>
#include <memory>

#include "platform/installer_launcher.h"

namespace velmora::gtk {

// `hooks` are the application's pre-exit clean-up and its undoing.
[[nodiscard]] std::unique_ptr<platform::InstallerLauncher> create_installer_launcher(
    platform::InstallerExitHooks hooks);

}  // namespace velmora::gtk
