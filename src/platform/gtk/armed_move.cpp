/*
 * Turns a press into a window move once the pointer has gone far enough; the stored point is
 * cleared first, so one press starts at most one move.
 */
#include "platform/gtk/armed_move.h"

#include <cmath>

namespace kelvo {

bool ArmedMove::follow(GtkWidget* widget, GtkWindow* window, const GdkEventMotion& event) {
  if (!from_) return false;
  int x = static_cast<int>(std::lround(event.x_root));
  int y = static_cast<int>(std::lround(event.y_root));
  if (!gtk_drag_check_threshold(widget, from_->x, from_->y, x, y)) return false;
  from_.reset();
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, event.time);
  return true;
}

}  // namespace kelvo
