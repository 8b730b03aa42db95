/*
 * Builds input-only strips over a window's content from a table with one row per strip. The
 * constructor gives each strip a small heap record, which its press and realize handlers read and
 * which is freed with the strip. Realizing a strip sets its cursor; a primary press on it hands
 * the drag to the window manager. The owner then shows or hides the whole set at once.
 */
#include "platform/gtk/resize_edges.h"

#include "platform/gtk/g_object_ref.h"

namespace kelvo {
namespace {

struct EdgeSpec {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  int width;   // -1: the full width
  int height;  // -1: the full height
  const char* cursor;
};

// Each corner takes two rows, kC by kT and kT by kC, forming an L: 16x8 and 8x16, which leaves the
// inner 8x8 of the 16x16 square to the page.
constexpr int kT = kResizeEdgeThickness;
constexpr int kC = kResizeCornerLength;

// Corners come last so they lie above the edge strips.
constexpr EdgeSpec kEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kT, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kT, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kT, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kT, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kC, kT, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kT, kC, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kC, kT, "ne-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kT, kC, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kC, kT, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kT, kC, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kC, kT, "se-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kT, kC, "se-resize"},
};

// Borrows the window without a reference, so the window must outlive the strip's handlers; cursor
// points at a string literal from the table.
struct StripData {
  GtkWindow* window;
  GdkWindowEdge edge;
  const char* cursor;
};

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* strip = static_cast<StripData*>(data);
  // A double click also sends GDK_2BUTTON_PRESS after its plain presses, which must not start
  // another drag. FALSE lets the event travel on.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  gtk_window_begin_resize_drag(strip->window, strip->edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

// A strip without a window of its own draws nothing; the overlay gives each child its own
// input window, which is where the cursor goes.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* strip = static_cast<StripData*>(data);
  GdkWindow* window = gtk_widget_get_window(widget);
  // The cursor is null when the theme has no such name; the strip then resizes all the same.
  auto cursor = GObjectRef<GdkCursor>::adopt(
      gdk_cursor_new_from_name(gdk_window_get_display(window), strip->cursor));
  if (cursor) gdk_window_set_cursor(window, cursor.get());
}

}  // namespace

ResizeEdges::ResizeEdges(GtkWindow* window, GtkOverlay* overlay) {
  for (const EdgeSpec& spec : kEdges) {
    GtkWidget* strip = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(strip), FALSE);
    gtk_widget_set_halign(strip, spec.halign);
    gtk_widget_set_valign(strip, spec.valign);
    gtk_widget_set_size_request(strip, spec.width, spec.height);
    gtk_widget_add_events(strip, GDK_BUTTON_PRESS_MASK);
    auto* data = new StripData{window, spec.edge, spec.cursor};
    g_object_set_data_full(G_OBJECT(strip), "kelvo-resize-edge", data,
                           [](gpointer p) { delete static_cast<StripData*>(p); });
    g_signal_connect(strip, "button-press-event", G_CALLBACK(on_press), data);
    g_signal_connect_after(strip, "realize", G_CALLBACK(on_realize), data);
    // Later children lie on top, so table order decides overlaps: at (3, 3) the north, west and
    // north-west strips all match, and north-west gets the press.
    gtk_overlay_add_overlay(overlay, strip);
    strips_.push_back(strip);
  }
}

void ResizeEdges::set_active(bool active) {
  active_ = active;
  for (GtkWidget* strip : strips_) gtk_widget_set_visible(strip, active);
}

}  // namespace kelvo
