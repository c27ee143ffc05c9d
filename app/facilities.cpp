/*
 * Turns one PlatformServices into the program's facility list and runs the portable start-up with
 * it. run_with_platform() only fills ProgramParts with callbacks that share ownership of the
 * services; the facilities themselves are made when run_program() calls the first of them.
 */
#include "app/facilities.h"

#include "app/setup.h"
#include "lifecycle/startup.h"
#include "single_instance/second_launch_guard.h"
#include "update/updater_facility.h"
#include "web/zoom_facility.h"
#include "window_state/window_state_facility.h"

namespace velmora {

RegisteredFacilities register_facilities(PlatformServices& services) {
  auto url_opener = std::make_unique<UrlOpenerFacility>(std::move(services.url_opener));
  auto dialogs = std::make_unique<DialogFacility>(std::move(services.dialogs));
  // Bound while the two pointers still own their objects. The moves below pass ownership to the
  // list but leave the objects in place on the heap, so what is bound here stays valid.
  RegisteredFacilities facilities{{}, *url_opener, *dialogs};
  facilities.in_order.push_back(std::make_unique<SecondLaunchGuard>(
      services.second_launch_transport(), show_main_window_on_second_launch));
  facilities.in_order.push_back(
      std::make_unique<WindowStateFacility>(services.folders, services.file_replacer));
  facilities.in_order.push_back(
      std::make_unique<ZoomFacility>(services.folders, services.file_replacer));
  facilities.in_order.push_back(std::move(url_opener));
  facilities.in_order.push_back(std::move(dialogs));
  // Like the opener and the dialogs, the launcher is moved out, so one PlatformServices serves a
  // single call.
  facilities.in_order.push_back(std::make_unique<UpdaterFacility>(
      services.arguments, UpdaterPlatform{std::move(services.installer_launcher),
                                          services.executable_path, services.http_client}));
  return facilities;
}

int run_with_platform(std::shared_ptr<PlatformServices> services, std::ostream& errors) {
  ProgramParts parts;
  parts.register_facilities = [services] { return register_facilities(*services); };
  parts.build_configuration = [services] {
    return Configuration::create(services->folders->large_icon_size());
  };
  parts.create_shell = services->create_window_shell;
  parts.setup = [](const AppHandle& app) { return setup_step(app); };
  return run_program(parts, errors);
}

}  // namespace velmora
