#pragma once
// Where a point of a frameless window lies: in one of the invisible resize strips along its
// edges and corners, or in the client area. The strips are as thick as the system's sizing frame
// at the window's DPI; along each side of a corner the corner's zone reaches twice as far, so a
// corner is easy to catch.

#include <windows.h>

namespace kelvo {

enum class WindowArea {
  client,
  left,
  right,
  top,
  bottom,
  top_left,
  top_right,
  bottom_left,
  bottom_right,
};

// `point` in window coordinates (0, 0 is the window's top-left corner), `window` the window's
// size, `strip` the strips' thickness across the vertical (cx) and horizontal (cy) edges. A
// point outside the window counts as client.
WindowArea window_area_at(POINT point, SIZE window, SIZE strip);

// The WM_NCHITTEST answer for an area (HTCLIENT, HTLEFT, ...).
LRESULT hit_test_code(WindowArea area);

// The strips' thickness at `dpi`: SM_CXSIZEFRAME + SM_CXPADDEDBORDER across, SM_CYSIZEFRAME +
// SM_CXPADDEDBORDER down.
SIZE resize_strip_size(UINT dpi);

}  // namespace kelvo
