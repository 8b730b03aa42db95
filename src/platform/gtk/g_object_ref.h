#pragma once
// Owners for what GLib hands out: GObjectRef holds one reference of a GObject (widgets included),
// GOwned the one owner of a reference-counted or allocated GLib value (GBytes, GVariant, GError,
// strings, …). Nothing in the backend is freed by hand.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace kelvo {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns.
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own (sinking a floating one, which then is ours).
  static GObjectRef share(T* object) {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// How a GLib value of type T is let go of; specialised below, and by the files that own WebKit's
// and libsoup's own types.
template <typename T>
struct GFree;

template <>
struct GFree<char> {
  void operator()(char* text) const { g_free(text); }
};
template <>
struct GFree<char*> {
  void operator()(char** texts) const { g_strfreev(texts); }
};
template <>
struct GFree<GBytes> {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template <>
struct GFree<GVariant> {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
template <>
struct GFree<GVariantIter> {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
template <>
struct GFree<GError> {
  void operator()(GError* error) const { g_error_free(error); }
};
template <>
struct GFree<GDBusNodeInfo> {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

template <typename T>
using GOwned = std::unique_ptr<T, GFree<T>>;

}  // namespace kelvo
