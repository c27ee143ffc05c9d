#pragma once

// A COM object for one of the SDK's handler interfaces (IUnknown plus one
// Invoke), calling a C++ function. `Args` are Invoke's parameters.

#include <functional>
#include <utility>

#include "platform/win/com_object.h"
#include "platform/win/com_ptr.h"

namespace velmora::win {

template <class Interface, const IID& kIid, class... Args>
class ComCallback final : public ComObject<Interface, kIid> {
 public:
  static ComPtr<Interface> make(std::function<HRESULT(Args...)> invoke) {
    return ComPtr<Interface>::adopt(new ComCallback(std::move(invoke)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  explicit ComCallback(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}

  std::function<HRESULT(Args...)> invoke_;
};

}  // namespace velmora::win
