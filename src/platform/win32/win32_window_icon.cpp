/*
 * Turns Win32 icons into plain RGBA pixels and RGBA pixels back into icons. Reading takes the
 * colour bitmap of an icon as BGRA, settles transparency from its alpha or its mask, and swaps the
 * channels; writing fills a 32-bit DIB section and pairs it with a mask. Bitmaps and the screen DC
 * sit in scope guards, so the early error returns release them too.
 */
#include "platform/win32/win32_window_icon.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Sole owner of a GDI bitmap, which may be null. Copying is deleted because two owners would
// delete the same handle twice.
class BitmapHandle {
 public:
  explicit BitmapHandle(HBITMAP bitmap) : bitmap_(bitmap) {}
  ~BitmapHandle() {
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
  }
  BitmapHandle(const BitmapHandle&) = delete;
  BitmapHandle& operator=(const BitmapHandle&) = delete;
  HBITMAP get() const { return bitmap_; }

 private:
  HBITMAP bitmap_;
};

class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The bitmap as 32-bit BGRA rows, top row first.
bool read_bgra(HDC dc, HBITMAP bitmap, LONG width, LONG height, std::vector<std::uint8_t>& out) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height asks for top-down rows; a positive one would deliver the bottom row first
  // and flip the image.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Rows of 32-bit pixels need no padding, so 32 x 32 takes exactly 4096 bytes.
  out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  // GetDIBits returns the number of rows it copied, so a partial read counts as failure too.
  return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &info, DIB_RGB_COLORS) ==
         height;
}

}  // namespace

Result<RgbaImage> icon_to_rgba(HICON icon) {
  ICONINFO parts{};
  if (icon == nullptr || !GetIconInfo(icon, &parts)) return Error("cannot read the icon");
  // GetIconInfo hands out new bitmaps that the caller must delete, so both are wrapped before the
  // next return.
  BitmapHandle colour(parts.hbmColor);
  BitmapHandle mask(parts.hbmMask);
  if (colour.get() == nullptr) return Error("monochrome icons are not supported");

  BITMAP shape{};
  if (GetObjectW(colour.get(), sizeof(shape), &shape) == 0 || shape.bmWidth <= 0 ||
      shape.bmHeight <= 0)
    return Error("cannot read the icon");
  const LONG width = shape.bmWidth;
  const LONG height = shape.bmHeight;

  ScreenDc dc;
  std::vector<std::uint8_t> bgra;
  if (!read_bgra(dc.get(), colour.get(), width, height, bgra)) return Error("cannot read the icon");

  // Icons without an alpha channel say what is transparent in their mask (set bit: see-through).
  bool has_alpha = false;
  // Byte 3 of each pixel is its alpha. One non-zero value makes the alpha count for the whole
  // icon; if all are zero, the mask decides instead.
  for (std::size_t i = 3; i < bgra.size(); i += 4) has_alpha = has_alpha || bgra[i] != 0;
  std::vector<std::uint8_t> mask_bgra;
  if (!has_alpha &&
      (mask.get() == nullptr || !read_bgra(dc.get(), mask.get(), width, height, mask_bgra)))
    return Error("cannot read the icon");

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(bgra.size());
  for (std::size_t i = 0; i < bgra.size(); i += 4) {
    image.rgba[i] = bgra[i + 2];
    image.rgba[i + 1] = bgra[i + 1];
    image.rgba[i + 2] = bgra[i];
    // mask_bgra is filled only when has_alpha is false, and is indexed only then. A set mask bit
    // reads as non-zero and gives alpha 0, a clear one gives 255.
    image.rgba[i + 3] = has_alpha ? bgra[i + 3] : (mask_bgra[i] != 0 ? 0 : 0xFF);
  }
  return image;
}

Result<IconHandle> rgba_to_icon(const RgbaImage& image) {
  const auto pixels = static_cast<std::size_t>(image.width) * image.height;
  // A zero side makes pixels 0. The upper limit keeps both sides within LONG and int, and the byte
  // count at no more than 4,294,705,156.
  if (pixels == 0 || image.width > 0x7FFF || image.height > 0x7FFF ||
      image.rgba.size() != pixels * 4)
    return Error("the icon image is empty or its size does not match its pixels");

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // Blue in the lowest byte means that the bytes lie in memory as B, G, R, A, the order the copy
  // loop writes.
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  ScreenDc dc;
  // The pixel memory returned in bits belongs to the bitmap and lives only as long as colour does.
  BitmapHandle colour(CreateDIBSection(dc.get(), reinterpret_cast<BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0));
  if (colour.get() == nullptr || bits == nullptr) return Error("cannot make the icon");
  auto* bgra = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels * 4; i += 4) {
    bgra[i] = image.rgba[i + 2];
    bgra[i + 1] = image.rgba[i + 1];
    bgra[i + 2] = image.rgba[i];
    bgra[i + 3] = image.rgba[i + 3];
  }
  // The alpha channel decides; an all-zero mask lets it. Mask rows are whole 16-bit words.
  const std::vector<std::uint8_t> clear_mask((image.width + 15) / 16 * 2 * image.height, 0);
  BitmapHandle mask(
      CreateBitmap(header.bV5Width, static_cast<int>(image.height), 1, 1, clear_mask.data()));
  if (mask.get() == nullptr) return Error("cannot make the icon");
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmColor = colour.get();
  parts.hbmMask = mask.get();
  // CreateIconIndirect copies both bitmaps, so the guards may delete theirs on return while the
  // icon lives on.
  IconHandle icon(CreateIconIndirect(&parts));
  if (icon.get() == nullptr) return Error("cannot make the icon");
  return icon;
}

Result<RgbaImage> load_window_icon(HMODULE module) {
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  if (width <= 0) width = 32;
  if (height <= 0) height = 32;
  auto* icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                             width, height, LR_DEFAULTCOLOR));
  if (icon == nullptr)
    return Error("the icon resource " + std::to_string(kAppIconResource) + " cannot be loaded");
  // The pixels are copied out before the icon is destroyed, and it is destroyed whether or not the
  // conversion succeeded.
  auto image = icon_to_rgba(icon);
  DestroyIcon(icon);
  return image;
}

}  // namespace kelvo
