#pragma once

#include "app/facility.h"

namespace velmora {

// The update client: checks the signed manifest, downloads, verifies and hands
// the package to the installer.
class UpdaterFacility final : public Facility {
 public:
  [[nodiscard]] std::string_view name() const override { return "updater"; }
};

}  // namespace velmora
