// The program's entry on Linux: the POSIX services and the GTK shell, handed
// to the portable start-up.

#include <iostream>

#include "app/facilities.h"
#include "app/setup.h"
#include "lifecycle/startup.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/installer_launcher_gio.h"
#include "platform/gtk/message_dialogs.h"
#include "platform/gtk/structured_log.h"
#include "platform/posix/curl_http_client.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/single_instance.h"

int main(int argc, char** argv) {
  using namespace velmora;
  gtk::install_structured_log();

  auto services = std::make_shared<PlatformServices>();
  services->folders = posix::make_folders();
  services->file_replacer = posix::make_file_replacer();
  services->executable_path = posix::executable_path;
  // A factory, so no client is made until something asks for one; the transport below works the
  // same way and is called in register_facilities().
  services->http_client = [] { return make_curl_http_client(); };
  services->second_launch_transport = [] {
    return platform::make_unix_second_launch_transport({});
  };
  services->url_opener = gtk::create_url_opener();
  services->dialogs = gtk::create_message_dialogs();
  services->installer_launcher = gtk::create_installer_launcher;
  // Captures the two members instead of `services`: a function stored inside the services that
  // also owned them would form a cycle and keep them from being freed. Both must therefore be set
  // before this line.
  services->create_window_shell = [folders = services->folders,
                                   files = services->file_replacer](const Configuration& config) {
    return gtk::create_window_shell(config, folders, files);
  };
  services->arguments.assign(argv, argv + argc);

  ProgramParts parts;
  // Moves the opener, the dialogs and the installer launcher out of the shared services, so it can
  // serve only one start-up. The folders stay usable for the configuration below.
  parts.register_facilities = [services] { return register_facilities(*services); };
  parts.build_configuration = [services] {
    return Configuration::create(services->folders->large_icon_size());
  };
  parts.create_shell = services->create_window_shell;
  parts.setup = [](const AppHandle& app) { return setup_step(app); };
  return run_program(parts, std::cerr);
}
