// The program's entry: assembles the portable start-up with the GTK shell.

#include <iostream>

#include "app/facilities.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/folders.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/installer_launcher_gio.h"
#include "platform/gtk/message_dialogs.h"

int main(int argc, char** argv) {
  using namespace velmora;

  ProgramParts parts;
  // The opener and the dialogs are created only when the start-up calls this, not while main()
  // sets up the parts.
  parts.register_facilities = [argc, argv] {
    // The range starts at argv[0], so a launch with two arguments gives three strings.
    // create_installer_launcher is passed uncalled, as a factory.
    return register_facilities(FacilityServices{
        gtk::create_url_opener(), std::vector<std::string>(argv, argv + argc),
        gtk::create_message_dialogs(), gtk::create_installer_launcher});
  };
  parts.build_configuration = [] { return Configuration::create(platform::large_icon_size()); };
  parts.create_shell = [](const Configuration& config) { return gtk::create_window_shell(config); };
  parts.setup = [](const AppHandle& app) { return setup_step(app); };
  return run_program(parts, std::cerr);
}
