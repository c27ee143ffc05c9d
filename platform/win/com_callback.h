#pragma once

// A COM object for one of the SDK's handler interfaces (IUnknown plus one
// Invoke), calling a C++ function. `Args` are Invoke's parameters.

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win/com_ptr.h"

namespace velmora::win {

// COM interfaces have no virtual destructor by design: an object is deleted
// only by its own Release, through its own final type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Interface, const IID& kIid, class... Args>
class ComCallback final : public Interface {
 public:
  static ComPtr<Interface> make(std::function<HRESULT(Args...)> invoke) {
    return ComPtr<Interface>::adopt(new ComCallback(std::move(invoke)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  explicit ComCallback(std::function<HRESULT(Args...)> invoke) : invoke_(std::move(invoke)) {}
  virtual ~ComCallback() = default;

  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> invoke_;
};
#pragma GCC diagnostic pop

}  // namespace velmora::win
