#pragma once

// Everything the program needs from the platform it runs on, built by that
// platform's entry point and handed to the composition. The core reaches the
// system only through these.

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

namespace velmora {

struct PlatformServices {
  // Opens the display and creates the window shell. Called only once every
  // facility has let start-up go on, so a later launch never opens it.
  std::function<Result<std::unique_ptr<platform::WindowShell>>(const Configuration&)>
      create_window_shell;
  std::unique_ptr<platform::MessageDialogs> dialogs;
  std::unique_ptr<platform::UrlOpener> url_opener;
  platform::InstallerLauncherFactory installer_launcher;
  std::function<std::unique_ptr<SecondLaunchTransport>()> second_launch_transport;
  std::shared_ptr<const platform::Folders> folders;
  std::shared_ptr<const platform::FileReplacer> file_replacer;
  // A new client for every update check.
  std::function<std::shared_ptr<HttpClient>()> http_client;
  // The running program's own executable, as an absolute UTF-8 path.
  std::function<Result<std::string>()> executable_path;
  // The process's command-line arguments, program path first, UTF-8.
  std::vector<std::string> arguments;
};

}  // namespace velmora
