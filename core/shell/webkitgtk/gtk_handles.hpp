// Move-only owners for GLib/GObject handles used by the WebKitGTK backend.
// Linux backend only.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quellmar::shell::webkitgtk {

// Owns one reference to a GObject and drops it when destroyed.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  explicit GObjectRef(T* owned) : object_(owned) {}
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  T* object_ = nullptr;
};

// Owns a GError.
class ErrorRef {
 public:
  ErrorRef() = default;
  ErrorRef(const ErrorRef&) = delete;
  ErrorRef& operator=(const ErrorRef&) = delete;
  ~ErrorRef() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  const char* message() const { return error_ != nullptr ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

}  // namespace quellmar::shell::webkitgtk
