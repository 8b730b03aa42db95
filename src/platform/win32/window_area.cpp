/*
 * Sorts a point into a resize zone or the client area and translates the zone into a Windows
 * hit-test code. The strip size computed for a DPI has the form that the sorting takes, and its
 * result is what the translation takes. Nothing is stored between calls.
 */
#include "platform/win32/window_area.h"

namespace kelvo {

WindowArea window_area_at(POINT point, SIZE window, SIZE strip) {
  // The far limits are exclusive: a window 800 wide has x from 0 to 799.
  if (point.x < 0 || point.y < 0 || point.x >= window.cx || point.y >= window.cy)
    return WindowArea::client;
  const bool left = point.x < strip.cx;
  const bool right = point.x >= window.cx - strip.cx;
  const bool top = point.y < strip.cy;
  const bool bottom = point.y >= window.cy - strip.cy;
  // The corner zones along the edges.
  const bool near_left = point.x < 2 * strip.cx;
  // With a strip of 8 and a width of 800, the right strip starts at 792 and the corner zone at
  // 784, so (785, 3) is top_right.
  const bool near_right = point.x >= window.cx - 2 * strip.cx;
  const bool near_top = point.y < 2 * strip.cy;
  const bool near_bottom = point.y >= window.cy - 2 * strip.cy;

  // Corners come before edges, because a corner point usually lies in an edge strip as well. Where
  // zones overlap in a tiny window, the first match wins.
  if ((top && near_left) || (left && near_top)) return WindowArea::top_left;
  if ((top && near_right) || (right && near_top)) return WindowArea::top_right;
  if ((bottom && near_left) || (left && near_bottom)) return WindowArea::bottom_left;
  if ((bottom && near_right) || (right && near_bottom)) return WindowArea::bottom_right;
  if (left) return WindowArea::left;
  if (right) return WindowArea::right;
  if (top) return WindowArea::top;
  if (bottom) return WindowArea::bottom;
  return WindowArea::client;
}

LRESULT hit_test_code(WindowArea area) {
  switch (area) {
    case WindowArea::left:
      return HTLEFT;
    case WindowArea::right:
      return HTRIGHT;
    case WindowArea::top:
      return HTTOP;
    case WindowArea::bottom:
      return HTBOTTOM;
    case WindowArea::top_left:
      return HTTOPLEFT;
    case WindowArea::top_right:
      return HTTOPRIGHT;
    case WindowArea::bottom_left:
      return HTBOTTOMLEFT;
    case WindowArea::bottom_right:
      return HTBOTTOMRIGHT;
    case WindowArea::client:
      break;
  }
  return HTCLIENT;
}

SIZE resize_strip_size(UINT dpi) {
  const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  return SIZE{GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + padding,
              GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + padding};
}

}  // namespace kelvo
