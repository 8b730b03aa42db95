#pragma once
// The object a window of ours was created for: CreateWindowExW's last parameter, kept with the
// window at WM_NCCREATE and read back at every later message, so that a window procedure finds
// the object it works for.

#include <windows.h>

namespace kelvo {

// Null for a message before WM_NCCREATE, and after the owner cleared it.
template <class Owner>
Owner* window_owner(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace kelvo
