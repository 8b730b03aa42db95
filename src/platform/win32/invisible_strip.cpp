#include "platform/win32/invisible_strip.h"

namespace kelvo {

bool register_invisible_strip_class(const wchar_t* name, WNDPROC procedure, UINT style,
                                    HCURSOR cursor) {
  WNDCLASSEXW strip_class{};
  strip_class.cbSize = sizeof(strip_class);
  strip_class.style = style;
  strip_class.lpfnWndProc = procedure;
  strip_class.hInstance = GetModuleHandleW(nullptr);
  strip_class.hCursor = cursor;
  strip_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  strip_class.lpszClassName = name;
  return RegisterClassExW(&strip_class) != 0;
}

HWND create_invisible_strip(HWND parent, const wchar_t* name, void* owner) {
  constexpr BYTE kAlpha = 1;
  HWND strip =
      CreateWindowExW(WS_EX_LAYERED | WS_EX_NOPARENTNOTIFY, name, L"", WS_CHILD | WS_CLIPSIBLINGS,
                      0, 0, 0, 0, parent, nullptr, GetModuleHandleW(nullptr), owner);
  if (strip != nullptr) SetLayeredWindowAttributes(strip, 0, kAlpha, LWA_ALPHA);
  return strip;
}

void destroy_invisible_strip(HWND strip) {
  if (strip == nullptr || !IsWindow(strip)) return;
  SetWindowLongPtrW(strip, GWLP_USERDATA, 0);
  DestroyWindow(strip);
}

}  // namespace kelvo
