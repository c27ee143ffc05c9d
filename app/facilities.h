#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/facility.h"
#include "platform/dialogs.h"
#include "platform/url_opener.h"
#include "update/updater_facility.h"

namespace velmora {

// What the facilities need from the platform.
struct FacilityServices {
  std::unique_ptr<platform::UrlOpener> url_opener;
  // The process's command-line arguments, program path first.
  std::vector<std::string> arguments;
  std::unique_ptr<platform::MessageDialogs> dialogs;
  InstallerLauncherFactory installer_launcher;
};

// The program's facilities in registration order: the second-launch guard,
// the window-state facility, the zoom level, the URL opener, the dialog facility and the
// update client. The guard comes first so that a later launch ends before
// anything else exists.
[[nodiscard]] std::vector<std::unique_ptr<Facility>> register_facilities(FacilityServices services);

}  // namespace velmora
