// The window shell's module on Linux: the POSIX services and the GTK shell,
// handed to the portable start-up. The launcher (main_launcher_posix.cpp)
// loads it only when this launch goes on.

#include <iostream>

#include "app/facilities.h"
#include "app/program_modules_posix.h"
#include "app/shell_entry.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/installer_launcher_gio.h"
#include "platform/gtk/message_dialogs.h"
#include "platform/gtk/structured_log.h"
#include "platform/posix/http_client_module.h"
#include "platform/posix/posix_platform.h"

extern "C" __attribute__((visibility("default"))) int velmora_shell_main(
    velmora::ShellLaunch& launch) {
  using namespace velmora;
  gtk::install_structured_log();

  auto services = std::make_shared<PlatformServices>();
  services->folders = posix::make_folders();
  services->file_replacer = posix::make_file_replacer();
  services->executable_path = posix::executable_path;
  // From where the launcher found this module.
  services->http_client = [] { return posix::http_client_from_module(program_module_folders()); };
  // The guard still comes first among the facilities; it is handed the
  // launcher's claim instead of claiming again.
  auto claimed =
      std::make_shared<std::unique_ptr<SecondLaunchTransport>>(std::move(launch.transport));
  services->second_launch_transport = [claimed] { return std::move(*claimed); };
  services->url_opener = gtk::create_url_opener();
  services->dialogs = gtk::create_message_dialogs();
  services->installer_launcher = gtk::create_installer_launcher;
  services->create_window_shell = [folders = services->folders,
                                   files = services->file_replacer](const Configuration& config) {
    return gtk::create_window_shell(config, folders, files);
  };
  services->arguments.assign(launch.argv, launch.argv + launch.argc);

  return run_with_platform(std::move(services), std::cerr);
}

// The entry's type is checked against the launcher's expectation here, where
// both are visible.
static_assert(std::is_same_v<decltype(&velmora_shell_main), velmora::ShellEntry>);
