#pragma once
// A window move asked for at a press and started only once the pointer has travelled past GTK's
// drag threshold. The window manager's move grabs the pointer, so starting it at the press would
// keep the release and a double click's second press from whoever handles them.

#include <gtk/gtk.h>

#include <optional>

namespace kelvo {

class ArmedMove {
 public:
  // The press's position on the screen.
  void arm(int root_x, int root_y) { from_ = Point{root_x, root_y}; }
  void disarm() { from_.reset(); }
  bool armed() const { return from_.has_value(); }
  // A motion over `widget` with the primary button held: starts the move of `window` once the
  // pointer is far enough from the press, and is disarmed then; true when the move started.
  bool follow(GtkWidget* widget, GtkWindow* window, const GdkEventMotion& event);

 private:
  struct Point {
    int x = 0;
    int y = 0;
  };
  std::optional<Point> from_;
};

}  // namespace kelvo
