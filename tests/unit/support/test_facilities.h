#pragma once

// The facilities of an application under test: the ones the test brings, in
// its order, then the URL opener and the dialogs that every application has.

#include <memory>
#include <utility>
#include <vector>

#include "lifecycle/registered_facilities.h"

namespace velmora::test {

// Hands no address anywhere, for the tests that open none.
class RefusingOpener final : public platform::UrlOpener {
 public:
  Result<void> open(std::string_view) override { return Error("no browser in this test"); }
};

// Without `dialogs`, every question is answered no.
inline RegisteredFacilities facilities_with(
    std::vector<std::unique_ptr<Facility>> others = {},
    std::unique_ptr<platform::UrlOpener> opener = std::make_unique<RefusingOpener>(),
    std::unique_ptr<platform::MessageDialogs> dialogs = nullptr) {
  auto url_opener = std::make_unique<UrlOpenerFacility>(std::move(opener));
  auto dialog_facility = std::make_unique<DialogFacility>(std::move(dialogs));
  RegisteredFacilities facilities{std::move(others), *url_opener, *dialog_facility};
  facilities.in_order.push_back(std::move(url_opener));
  facilities.in_order.push_back(std::move(dialog_facility));
  return facilities;
}

}  // namespace velmora::test
