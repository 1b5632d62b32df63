// Move-only owners for the GLib, GObject and WebKit handles of the WebKitGTK
// backend: nothing the backend owns is freed by hand. Linux backend only.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quellmar::shell::webkitgtk {

// Owns a value freed by its own function: a GObject reference
// (g_object_unref), a string (g_free), a GError (g_error_free), a boxed
// WebKit type. Constructed from a value the caller owns (a "transfer full"
// result).
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* value) const {
    Free(value);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GObjectRef = Owned<T, g_object_unref>;
using OwnedText = Owned<gchar, g_free>;
using OwnedError = Owned<GError, g_error_free>;

// Owns a main-loop source by its id and removes it when destroyed, unless
// released first: a source whose callback has just answered G_SOURCE_REMOVE
// is gone already.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  void release() { id_ = 0; }
  void reset() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }

 private:
  guint id_ = 0;
};

}  // namespace quellmar::shell::webkitgtk
