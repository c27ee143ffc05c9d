#pragma once

// Entry points of the Win32 edition's platform services. Nothing outside
// platform/win/ sees a Win32 type.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/dialogs.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "platform/second_launch_transport.h"
#include "platform/url_opener.h"
#include "platform/window_shell.h"

namespace velmora::win {

// RoamingAppData (settings) and LocalAppData (web profile), each joined with
// the application identifier.
[[nodiscard]] std::shared_ptr<const platform::Folders> make_folders();

// Temporary file beside the target, flushed, then moved over it.
[[nodiscard]] std::shared_ptr<const platform::FileReplacer> make_file_replacer();

// The running module's path, however long.
[[nodiscard]] Result<std::string> executable_path();

// The process's arguments as UTF-8, program path first.
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

// Named mutex, hidden message window and WM_COPYDATA.
[[nodiscard]] std::unique_ptr<SecondLaunchTransport> make_second_launch_transport();

// Task dialogs, each on a thread of its own.
[[nodiscard]] std::unique_ptr<platform::MessageDialogs> make_message_dialogs();

// ShellExecuteW "open".
[[nodiscard]] std::unique_ptr<platform::UrlOpener> make_url_opener();

// ShellExecuteW of the setup program or msiexec.
[[nodiscard]] std::unique_ptr<platform::InstallerLauncher> make_installer_launcher(
    platform::InstallerExitHooks hooks);

// WinHTTP with the system's certificate store and proxy settings.
[[nodiscard]] std::shared_ptr<HttpClient> make_winhttp_client();

// The message loop on the calling thread and the windows in it. `config`
// must outlive the shell.
[[nodiscard]] Result<std::unique_ptr<platform::WindowShell>> create_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders);

}  // namespace velmora::win
