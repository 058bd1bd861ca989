// Owning handles on GLib's reference-counted and allocated objects.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace ax::atspi {

// Owns one reference to a GObject; releases it when destroyed.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Adopts a reference the caller owns (null allowed).
  explicit Ref(T* adopted) : object_(adopted) {}
  Ref(const Ref& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Takes a g_malloc'ed string: its text (empty for null), and frees it.
inline std::string takeString(gchar* adopted) {
  std::string text = adopted ? adopted : "";
  g_free(adopted);
  return text;
}

}  // namespace ax::atspi
