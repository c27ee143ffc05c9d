#pragma once

// An owner for one COM interface pointer: releases it when it goes, adds a
// reference when copied. mingw-w64 has no WRL, so this is ours.

#include <unknwn.h>

#include <utility>

namespace velmora::win {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts a reference the caller already holds.
  static ComPtr adopt(T* raw) {
    ComPtr owner;
    owner.raw_ = raw;
    return owner;
  }
  // Takes a reference of its own to a pointer it was lent.
  static ComPtr retain(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }

  ComPtr(const ComPtr& other) : raw_(other.raw_) {
    if (raw_) raw_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(raw_, nullptr)) old->Release();
  }
  // For out-parameters: drops what is held and lends the slot.
  [[nodiscard]] T** put() {
    reset();
    return &raw_;
  }
  [[nodiscard]] T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T* raw_ = nullptr;
};

}  // namespace velmora::win
