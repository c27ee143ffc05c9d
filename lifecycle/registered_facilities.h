#pragma once

// What start-up receives from the program's composition: its facilities, and
// typed access to the two services among them that features call directly.

#include <memory>
#include <vector>

#include "lifecycle/dialog_facility.h"
#include "lifecycle/facility.h"
#include "lifecycle/url_opener_facility.h"

namespace velmora {

struct RegisteredFacilities {
  // Every facility in registration order, which is also the order of their
  // initialisation. It owns the two below.
  std::vector<std::unique_ptr<Facility>> in_order;
  // Both are in `in_order`, so they live as long as the application that
  // holds it: a feature uses them without looking them up.
  UrlOpenerFacility& url_opener;
  DialogFacility& dialogs;
};

}  // namespace velmora
