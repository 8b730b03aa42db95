#pragma once
// Invisible strips along the edges and corners of a frameless window that show the matching
// resize cursor and start the window manager's resize drag.
//
// Thickness: 8 logical pixels along each edge and 16 along each side of a corner. GTK and X11
// have no sizing-frame metric for a frameless window; 8 px is the Windows sizing frame at 96 DPI
// (SM_CXSIZEFRAME 4 + SM_CXPADDEDBORDER 4), which the window is meant to feel like, and GTK scales
// logical pixels with the monitor's scale factor just as that frame scales with the DPI.

#include <gtk/gtk.h>

#include <vector>

namespace kelvo {

inline constexpr int kResizeEdgeThickness = 8;
inline constexpr int kResizeCornerLength = 16;

class ResizeEdges {
 public:
  ResizeEdges(GtkWindow* window, GtkOverlay* overlay);
  ResizeEdges(const ResizeEdges&) = delete;
  ResizeEdges& operator=(const ResizeEdges&) = delete;

  // Shown only while the window is resizable and neither maximised nor full-screen.
  void set_active(bool active);

 private:
  std::vector<GtkWidget*> strips_;  // owned by the overlay
  bool active_ = true;
};

}  // namespace kelvo
