#pragma once

// The Win32 window shell with the engine reached through a seam of the
// caller's choosing: the program passes the WebView2 loader, a test its own
// stand-in. Private to platform/win.

#include <memory>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/folders.h"
#include "platform/win/webview2_web_window.h"
#include "platform/window_shell.h"

namespace velmora::win {

// `config` must outlive the shell.
[[nodiscard]] Result<std::unique_ptr<platform::WindowShell>> create_win_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders,
    WebView2EnvironmentFactory create_environment);

}  // namespace velmora::win
