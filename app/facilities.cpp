#include "app/facilities.h"

#include "app/second_launch_guard.h"
#include "config/window_state_facility.h"
#include "update/dialog_facility.h"
#include "update/updater_facility.h"
#include "web/url_opener_facility.h"
#include "web/zoom_facility.h"

namespace velmora {

std::vector<std::unique_ptr<Facility>> register_facilities(FacilityServices services) {
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<SecondLaunchGuard>());
  facilities.push_back(std::make_unique<WindowStateFacility>());
  facilities.push_back(std::make_unique<ZoomFacility>());
  facilities.push_back(std::make_unique<UrlOpenerFacility>(std::move(services.url_opener)));
  facilities.push_back(std::make_unique<DialogFacility>(std::move(services.dialogs)));
  facilities.push_back(std::make_unique<UpdaterFacility>(services.arguments,
                                                         std::move(services.installer_launcher)));
  return facilities;
}

}  // namespace velmora
