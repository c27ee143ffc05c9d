#pragma once

#include "app/facility.h"

namespace velmora {

// Native message dialogs that tasks can ask a question with.
class DialogFacility final : public Facility {
 public:
  [[nodiscard]] std::string_view name() const override { return "dialog"; }
};

}  // namespace velmora
