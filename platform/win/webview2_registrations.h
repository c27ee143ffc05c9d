#pragma once

// The event handlers one view (or controller) carries, each added with its
// result checked and all removed together. A registration that failed leaves
// the view without that handler, which for the navigation policy would let
// any page through: the caller treats it as an engine that did not come up.
// Private to platform/win.

#include <windows.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/win/com_ptr.h"
#include "platform/win/webview2_sdk.h"

namespace velmora::win {

class EventRegistrations {
 public:
  EventRegistrations() = default;
  EventRegistrations(const EventRegistrations&) = delete;
  EventRegistrations& operator=(const EventRegistrations&) = delete;
  ~EventRegistrations() { remove_all(); }

  template <class Source, class Handler>
  [[nodiscard]] HRESULT add(
      Source* source,
      HRESULT (STDMETHODCALLTYPE Source::*add_handler)(Handler*, EventRegistrationToken*),
      HRESULT (STDMETHODCALLTYPE Source::*remove_handler)(EventRegistrationToken),
      const ComPtr<Handler>& handler) {
    EventRegistrationToken token{};
    const HRESULT result = (source->*add_handler)(handler.get(), &token);
    if (FAILED(result)) return result;
    removals_.push_back([kept = ComPtr<Source>::retain(source), remove_handler, token] {
      (void)(kept.get()->*remove_handler)(token);
    });
    return S_OK;
  }

  void remove_all() {
    for (auto& remove : std::exchange(removals_, {})) remove();
  }

 private:
  std::vector<std::function<void()>> removals_;
};

}  // namespace velmora::win
