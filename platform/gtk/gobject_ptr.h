// A move-only owner of one GObject reference (or of any C object with its own unref function),
// for members that g_autoptr, being scope-bound, cannot hold.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zelk::platform::gtk {

inline void unref_gobject(gpointer object) { g_object_unref(object); }

template <typename T, void (*Unref)(gpointer) = unref_gobject>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GObjectPtr adopt(T* object) {
    GObjectPtr owner;
    owner.object_ = object;
    return owner;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) Unref(std::exchange(object_, nullptr));
  }
  // Hands the reference back to the caller.
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// Takes an extra reference on an object the caller does not own ("transfer none").
template <typename T>
GObjectPtr<T> retain(T* object) {
  if (object != nullptr) g_object_ref(object);
  return GObjectPtr<T>::adopt(object);
}

}  // namespace zelk::platform::gtk
