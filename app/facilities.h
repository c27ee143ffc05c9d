#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "lifecycle/facility.h"
#include "lifecycle/platform_services.h"
#include "lifecycle/registered_facilities.h"

namespace velmora {

// The program's facilities in registration order: the second-launch guard,
// the window-state facility, the zoom level, the URL opener, the dialog facility and the
// update client. The guard comes first so that a later launch ends before
// anything else exists. Takes what the facilities need out of `services`.
[[nodiscard]] RegisteredFacilities register_facilities(PlatformServices& services);

// Runs the program on the platform's services: the portable start-up with
// the facility list, the configuration at the platform's icon size, and the
// set-up step. Returns the exit status.
[[nodiscard]] int run_with_platform(std::shared_ptr<PlatformServices> services,
                                    std::ostream& errors);

}  // namespace velmora
