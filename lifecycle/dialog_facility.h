#pragma once

#include <memory>

#include "lifecycle/facility.h"
#include "platform/dialogs.h"

namespace velmora {

// Native message dialogs that tasks can ask a question with.
class DialogFacility final : public Facility {
 public:
  // Without dialogs (a shell that has none) every question is answered false.
  explicit DialogFacility(std::unique_ptr<platform::MessageDialogs> dialogs = nullptr)
      : dialogs_(std::move(dialogs)) {}

  [[nodiscard]] std::string_view name() const override { return "dialog"; }

  // Blocks the calling task until the user answers. Never call it on the
  // main thread: the dialog is shown from the event loop that runs there.
  [[nodiscard]] bool ask(platform::DialogRequest request) {
    if (!dialogs_) return false;
    return dialogs_->ask(std::move(request)).get();
  }

 private:
  std::unique_ptr<platform::MessageDialogs> dialogs_;
};

}  // namespace velmora
