// The program's entry on Windows: the Win32 services and window shell,
// handed to the portable start-up.

#include <iostream>

#include "app/facilities.h"
#include "lifecycle/startup.h"
#include "platform/win/com_apartment.h"
#include "platform/win/win_platform.h"

int wmain(int argc, wchar_t** argv) {
  using namespace velmora;

  // The web view runs only on a single-threaded apartment, which the thread
  // must enter before it makes any window (the single-instance window
  // comes first of all).
  auto apartment = win::ComApartment::enter_for_ui();
  if (!apartment) {
    std::cerr << "falha ao iniciar o VELMORA IA: " << apartment.error().message() << std::endl;
    return kExitStartupFailed;
  }

  auto services = std::make_shared<PlatformServices>();
  services->folders = win::make_folders();
  services->file_replacer = win::make_file_replacer();
  services->executable_path = win::executable_path;
  services->http_client = [] { return win::make_winhttp_client(); };
  services->second_launch_transport = [] { return win::make_second_launch_transport(); };
  services->url_opener = win::make_url_opener();
  services->dialogs = win::make_message_dialogs();
  services->installer_launcher = win::make_installer_launcher;
  services->create_window_shell = [folders = services->folders](const Configuration& config) {
    return win::create_window_shell(config, folders);
  };
  services->arguments = win::utf8_arguments(argc, argv);

  return run_with_platform(std::move(services), std::cerr);
}
