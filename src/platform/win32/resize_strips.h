#pragma once
// The resize strips of a frameless window as child windows of their own along its edges, kept
// above whatever fills the client area: the web view's engine puts its own window there, which
// takes the pointer before the frame's WM_NCHITTEST is ever asked. Each strip shows the resize
// cursor of the edge or corner under the pointer and starts the system's resize when pressed.
// They are nearly transparent, so the page shows through.

#include <windows.h>

#include <array>
#include <functional>

#include "platform/win32/window_area.h"

namespace kelvo {

inline constexpr wchar_t kResizeStripClassName[] = L"KelvoHubResizeStrip";

class ResizeStrips {
 public:
  struct Owner {
    std::function<WindowArea(POINT screen_point)> area_at;
    std::function<void(WindowArea)> start_resizing;
  };

  // Main thread. Creates the strips, hidden, as children of `parent`.
  ResizeStrips(HWND parent, Owner owner);
  ~ResizeStrips();
  ResizeStrips(const ResizeStrips&) = delete;
  ResizeStrips& operator=(const ResizeStrips&) = delete;

  // Lays the strips along the edges of `client` (client coordinates), `thickness` thick, above
  // every other child; `shown` false hides them (maximised, full-screen, not resizable).
  void place(const RECT& client, SIZE thickness, bool shown);
  // Puts the strips above the other children again, after a child was added.
  void raise();

 private:
  static LRESULT CALLBACK strip_proc(HWND strip, UINT message, WPARAM wparam, LPARAM lparam);

  Owner owner_;
  std::array<HWND, 4> strips_{};  // left, right, top, bottom
};

// The pointer's shape over an area (IDC_SIZEWE, ...; IDC_ARROW for the client area).
LPCWSTR resize_cursor(WindowArea area);

}  // namespace kelvo
