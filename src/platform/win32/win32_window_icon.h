#pragma once
// The program's icon, read from its own icon resource as RGBA pixels for every window.

#include <windows.h>

#include "base/result.h"
#include "base/rgba_image.h"

namespace kelvo {

inline constexpr int kAppIconResource = 32512;

// The icon group kAppIconResource of `module` at the system's icon size (32 x 32 where the
// system reports none).
Result<RgbaImage> load_window_icon(HMODULE module);

// A colour icon's pixels; a monochrome icon is refused.
Result<RgbaImage> icon_to_rgba(HICON icon);

// An icon owned by its holder and destroyed with it.
class IconHandle {
 public:
  IconHandle() = default;
  explicit IconHandle(HICON icon) : icon_(icon) {}
  IconHandle(IconHandle&& other) noexcept : icon_(other.release()) {}
  IconHandle& operator=(IconHandle&& other) noexcept {
    if (this != &other) {
      reset();
      icon_ = other.release();
    }
    return *this;
  }
  ~IconHandle() { reset(); }
  HICON get() const { return icon_; }
  HICON release() {
    HICON icon = icon_;
    icon_ = nullptr;
    return icon;
  }
  void reset() {
    if (icon_ != nullptr) DestroyIcon(release());
  }

 private:
  HICON icon_ = nullptr;
};

// An icon with the image's pixels and alpha; fails for an empty or inconsistent image.
Result<IconHandle> rgba_to_icon(const RgbaImage& image);

}  // namespace kelvo
