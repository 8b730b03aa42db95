#include "platform/win32/resize_strips.h"

#include <windowsx.h>

#include "platform/win32/invisible_strip.h"
#include "platform/win32/window_owner.h"

namespace kelvo {

ResizeStrips::ResizeStrips(HWND parent, Owner owner) : owner_(std::move(owner)) {
  static const bool registered =
      register_invisible_strip_class(kResizeStripClassName, strip_proc, 0, nullptr);
  static_cast<void>(registered);
  for (HWND& strip : strips_) strip = create_invisible_strip(parent, kResizeStripClassName, this);
}

ResizeStrips::~ResizeStrips() {
  for (HWND strip : strips_) destroy_invisible_strip(strip);
}

void ResizeStrips::place(const RECT& client, SIZE thickness, bool shown) {
  const LONG width = client.right - client.left;
  const LONG height = client.bottom - client.top;
  // Same order as strips_. The corners belong to the left and right strips: for an 800 by 600
  // client and a thickness of 8, left is 0,0 to 8,600 and top is 8,0 to 792,8.
  const RECT places[] = {
      {client.left, client.top, client.left + thickness.cx, client.bottom},
      {client.right - thickness.cx, client.top, client.right, client.bottom},
      {client.left + thickness.cx, client.top, client.right - thickness.cx,
       client.top + thickness.cy},
      {client.left + thickness.cx, client.bottom - thickness.cy, client.right - thickness.cx,
       client.bottom},
  };
  // Opposite strips may not meet: at thickness 8 a width of 16 hides them all, 17 shows them.
  const bool fits = width > 2 * thickness.cx && height > 2 * thickness.cy;
  for (std::size_t i = 0; i < strips_.size(); ++i) {
    if (strips_[i] == nullptr) continue;
    const RECT& place = places[i];
    SetWindowPos(strips_[i], HWND_TOP, place.left, place.top, place.right - place.left,
                 place.bottom - place.top,
                 SWP_NOACTIVATE | (shown && fits ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
}

void ResizeStrips::raise() {
  for (HWND strip : strips_)
    if (strip != nullptr)
      SetWindowPos(strip, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK ResizeStrips::strip_proc(HWND strip, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = window_owner<ResizeStrips>(strip, message, lparam);
  if (self == nullptr) return DefWindowProcW(strip, message, wparam, lparam);
  switch (message) {
    case WM_SETCURSOR: {
      POINT cursor;
      if (!GetCursorPos(&cursor)) break;
      SetCursor(LoadCursorW(nullptr, resize_cursor(self->owner_.area_at(cursor))));
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ClientToScreen(strip, &point);
      self->owner_.start_resizing(self->owner_.area_at(point));
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // A press on a strip resizes; it does not take the focus from the page.
      return MA_NOACTIVATE;
    default:
      break;
  }
  return DefWindowProcW(strip, message, wparam, lparam);
}

LPCWSTR resize_cursor(WindowArea area) {
  switch (area) {
    case WindowArea::left:
    case WindowArea::right:
      return IDC_SIZEWE;
    case WindowArea::top:
    case WindowArea::bottom:
      return IDC_SIZENS;
    case WindowArea::top_left:
    case WindowArea::bottom_right:
      return IDC_SIZENWSE;
    case WindowArea::top_right:
    case WindowArea::bottom_left:
      return IDC_SIZENESW;
    case WindowArea::client:
      break;
  }
  return IDC_ARROW;
}

}  // namespace kelvo
