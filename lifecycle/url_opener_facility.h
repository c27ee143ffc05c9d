#pragma once

#include <memory>

#include "lifecycle/facility.h"
#include "platform/url_opener.h"

namespace velmora {

// Hands addresses that do not belong in the window to the desktop's default
// handler (the user's browser for http and https).
class UrlOpenerFacility final : public Facility {
 public:
  explicit UrlOpenerFacility(std::unique_ptr<platform::UrlOpener> opener)
      : opener_(std::move(opener)) {}

  [[nodiscard]] std::string_view name() const override { return "url opener"; }
  [[nodiscard]] Result<void> open(std::string_view url) { return opener_->open(url); }

 private:
  std::unique_ptr<platform::UrlOpener> opener_;
};

}  // namespace velmora
