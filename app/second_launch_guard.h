#pragma once

#include "app/facility.h"

namespace velmora {

// Makes sure one process of the program runs per user: a later launch hands
// its arguments to the running process and ends.
class SecondLaunchGuard final : public Facility {
 public:
  [[nodiscard]] std::string_view name() const override { return "second-launch guard"; }
};

}  // namespace velmora
