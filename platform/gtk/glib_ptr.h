#pragma once

// Ownership of GLib and GObject values: one smart pointer that refs or adopts
// GObject references, and unique_ptr deleters for plain GLib allocations.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

#include "base/result.h"

namespace velmora::gtk {

enum class Adopt { Yes };

template <typename T>
class GRefPtr {
 public:
  GRefPtr() = default;
  // Takes a new reference.
  explicit GRefPtr(T* object) : object_(object) {
    if (object_) g_object_ref(object_);
  }
  // Takes over the caller's reference.
  GRefPtr(T* object, Adopt) : object_(object) {}
  GRefPtr(const GRefPtr& other) : GRefPtr(other.object_) {}
  GRefPtr(GRefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRefPtr& operator=(GRefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRefPtr() {
    if (object_) g_object_unref(object_);
  }

  [[nodiscard]] T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <typename T>
[[nodiscard]] GRefPtr<T> adopt_gref(T* object) {
  return GRefPtr<T>(object, Adopt::Yes);
}

struct GFreeDeleter {
  void operator()(void* pointer) const { g_free(pointer); }
};
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantDeleter {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GStrvDeleter {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};

using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
// Owns one (non-floating) GVariant reference.
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;

// Collects a GError from a GLib call: pass out_param() as the GError** argument.
class GErrorOut {
 public:
  GErrorOut() = default;
  // One owner per error: a copy would free it twice.
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  GError** out_param() { return &error_; }
  [[nodiscard]] bool failed() const { return error_ != nullptr; }
  // True when the call failed only because its cancellable was cancelled:
  // the object that started it may already be gone.
  [[nodiscard]] bool cancelled() const {
    return g_error_matches(error_, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  }
  [[nodiscard]] std::string_view message() const {
    return error_ ? std::string_view(error_->message) : std::string_view("unknown error");
  }
  // The adapter boundary: a GError becomes our error, with its message.
  [[nodiscard]] Error to_error(std::string_view context) const {
    return Error(std::string(context) + (error_ ? error_->message : "unknown error"));
  }
  ~GErrorOut() {
    if (error_) g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace velmora::gtk
