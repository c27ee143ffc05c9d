#pragma once

#include "app/facility.h"

namespace velmora {

// Remembers the windows' size, position and state between runs in
// ".window-state.json" in the application config folder.
class WindowStateFacility final : public Facility {
 public:
  [[nodiscard]] std::string_view name() const override { return "window-state"; }
};

}  // namespace velmora
