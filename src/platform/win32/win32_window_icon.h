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

}  // namespace kelvo
