/*
 * Puts a web view into a GTK top-level window and lets other code drive, query and watch that
 * window. create() builds the widgets, then shows and loads them; later changes go through
 * on_main() or later(), which hand an operation to the event loop with a weak reference to the
 * window. Queries read GTK directly and must run on the main thread. GTK signals come back through
 * static handlers that update the resize edges, follow a pending drag and emit window events.
 * Sizes and positions are physical pixels at the interface and logical units towards GTK,
 * converted by the scale factor. Once GTK destroys the window, window_ is empty and queries give
 * fallback answers.
 */
#include "platform/gtk/gtk_window.h"

#include <cmath>
#include <cstdio>

#include "platform/main_thread.h"
#include "platform/open_window_call.h"

namespace kelvo {
namespace {

// Zero and negative lengths become 0, because a negative value cast to unsigned would turn into a
// huge size. 800 logical units at scale 2 give 1600.
std::uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

// GDK reports monitor rectangles in logical units, so both are multiplied by this monitor's own
// scale: an x of 1920 at scale 2 becomes 3840. The model may be null, which leaves the name empty.
MonitorInfo describe(GdkMonitor* monitor) {
  MonitorInfo info;
  const char* model = gdk_monitor_get_model(monitor);
  info.name = model ? model : "";
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  info.position = {geometry.x * scale, geometry.y * scale};
  info.size = {to_physical(geometry.width, scale), to_physical(geometry.height, scale)};
  info.work_area_position = {work.x * scale, work.y * scale};
  info.work_area_size = {to_physical(work.width, scale), to_physical(work.height, scale)};
  info.scale_factor = scale;
  return info;
}

// Gives an empty reference unless the buffer holds exactly four bytes per pixel, 4096 for a 32 by
// 32 icon; with fewer, the pixbuf would read past the end. g_bytes_new copies the data, so the
// pixbuf does not depend on the image staying alive.
GObjectRef<GdkPixbuf> icon_pixbuf(const RgbaImage& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return {};
  GOwned<GBytes> bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

std::string css_colour(const Rgba& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.r, c.g, c.b, c.a / 255.0);
  return text;
}

}  // namespace

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(WindowSpec spec,
                                                       std::unique_ptr<GtkWebView> web_view,
                                                       std::shared_ptr<EventLoop> loop,
                                                       Desktop& desktop) {
  assert_main_thread(*loop);
  std::shared_ptr<GtkShellWindow> window(
      new GtkShellWindow(std::move(spec), std::move(web_view), std::move(loop), desktop));
  // Both steps need the window to be owned by a shared_ptr already: weak_from_this() gives an
  // empty reference before that, and on_main() and later() depend on it.
  window->build();
  window->start();
  return window;
}

// label_ copies from the parameter, so it must be initialised before spec is moved into spec_; the
// declaration order in the class decides that, not this list. events_ takes the loop from the
// member because the parameter is empty by then.
GtkShellWindow::GtkShellWindow(WindowSpec spec, std::unique_ptr<GtkWebView> web_view,
                               std::shared_ptr<EventLoop> loop, Desktop& desktop)
    : label_(spec.label),
      spec_(std::move(spec)),
      loop_(std::move(loop)),
      desktop_(desktop),
      web_view_(std::move(web_view)),
      events_(*loop_) {}

GtkShellWindow::~GtkShellWindow() {
  // A start-up sequence thread may drop the last reference after the loop has ended; GTK must
  // not be touched from there, and the process is ending anyway.
  if (!window_ || !loop_->on_main_thread()) return;
  // Handlers go first: otherwise gtk_widget_destroy would call on_destroy with an object whose
  // destructor is already running. A window that GTK destroyed earlier never gets here, as
  // on_destroy has emptied window_.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(web_view_->widget(), this);
  gtk_widget_destroy(window_.get());
}

// Nests the web view in an overlay and the overlay in the window, and connects the signals.
// Nothing is shown or loaded until start().
void GtkShellWindow::build() {
  window_ = GObjectRef<GtkWidget>::share(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_decorated(window, spec_.decorations);
  gtk_window_set_resizable(window, spec_.resizable);
  gtk_window_set_default_size(window, static_cast<int>(std::lround(spec_.geometry.width)),
                              static_cast<int>(std::lround(spec_.geometry.height)));
  GdkGeometry hints{};
  // The mask tells GTK which limits in hints count. Without it the zeros left in an unset maximum
  // could be taken for a real limit.
  int hint_mask = 0;
  if (spec_.geometry.min_width > 0 || spec_.geometry.min_height > 0) {
    hints.min_width = static_cast<int>(std::lround(spec_.geometry.min_width));
    hints.min_height = static_cast<int>(std::lround(spec_.geometry.min_height));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  // One given side is enough to set a maximum; the other then gets G_MAXINT, which is no limit in
  // practice. A max_width of 800 alone gives 800 by G_MAXINT.
  if (spec_.geometry.max_width || spec_.geometry.max_height) {
    hints.max_width = spec_.geometry.max_width
                          ? static_cast<int>(std::lround(*spec_.geometry.max_width))
                          : G_MAXINT;
    hints.max_height = spec_.geometry.max_height
                           ? static_cast<int>(std::lround(*spec_.geometry.max_height))
                           : G_MAXINT;
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));
  // A position needs both coordinates. With only x set, the window is centred if that was asked
  // for, and otherwise placed by the window manager.
  if (spec_.geometry.x && spec_.geometry.y) {
    gtk_window_move(window, static_cast<int>(std::lround(*spec_.geometry.x)),
                    static_cast<int>(std::lround(*spec_.geometry.y)));
  } else if (spec_.geometry.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  GObjectRef<GdkPixbuf> icon = spec_.icon ? icon_pixbuf(*spec_.icon) : GObjectRef<GdkPixbuf>();
  // Empty when the description has no icon or its buffer has the wrong length; the window then
  // keeps whatever default icon applies.
  if (icon) {
    gtk_window_set_icon(window, icon.get());
    gtk_window_set_default_icon(icon.get());
  }

  // The window's own colour shows before the web view's first paint.
  auto css = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  std::string rule = "window { background-color: " + css_colour(spec_.background) + "; }";
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  // The style context holds its own reference to the provider, so css may go out of scope. A
  // provider added this way styles this widget only, not the ones inside it.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_.get()),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), web_view_->widget());
  edges_ = std::make_unique<ResizeEdges>(window, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window_.get()), overlay);
  if (spec_.web_features) {
    // The last use of icon, which is moved from here on.
    web_features_ = std::make_unique<GtkWebFeatures>(WEBKIT_WEB_VIEW(web_view_->widget()), window,
                                                     GTK_OVERLAY(overlay), spec_.web_features,
                                                     desktop_, std::move(icon));
  }

  // These handlers get a raw pointer to this object, which is why the destructor disconnects them
  // by that same pointer.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(on_window_state), this);
  // Before the view's own handlers, which must still see every event for the page.
  g_signal_connect(web_view_->widget(), "motion-notify-event", G_CALLBACK(on_pointer_motion), this);
  g_signal_connect(web_view_->widget(), "button-release-event", G_CALLBACK(on_button_release),
                   this);
}

void GtkShellWindow::start() {
  // Shows the overlay and what is in it, not the window itself, so a window described as invisible
  // stays hidden with its content ready.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_.get())));
  update_resize_edges();
  // Asked for before the window is shown, so that it can appear in that state at once instead of
  // changing in front of the user.
  if (spec_.maximized) gtk_window_maximize(gtk_window());
  if (spec_.fullscreen) gtk_window_fullscreen(gtk_window());
  // The page loads even when the window stays hidden; a later show() only has to reveal it.
  web_view_->load(spec_.url);
  if (spec_.visible) {
    gtk_widget_show(window_.get());
    if (spec_.focus) gtk_window_present(gtk_window());
  }
}

// The weak reference means that a waiting operation does not by itself keep the window alive.
// Operations therefore take the window as their argument and must not capture `this`.
void GtkShellWindow::on_main(std::function<void(GtkShellWindow&)> op) {
  run_on_open_window(*loop_, weak_from_this(), std::move(op));
}

void GtkShellWindow::later(std::function<void(GtkShellWindow&)> op) {
  post_to_open_window(*loop_, weak_from_this(), std::move(op));
}

// The address is captured by copy, because the caller's string may be gone when the posted
// operation runs. evaluate_script does the same with its script.
void GtkShellWindow::navigate(const std::string& url) {
  later([url](GtkShellWindow& w) { w.web_view_->load(url); });
}

void GtkShellWindow::evaluate_script(const std::string& script) {
  later([script](GtkShellWindow& w) { w.web_view_->evaluate_script(script); });
}

void GtkShellWindow::minimize() {
  on_main([](GtkShellWindow& w) { gtk_window_iconify(w.gtk_window()); });
}

void GtkShellWindow::unminimize() {
  on_main([](GtkShellWindow& w) { gtk_window_deiconify(w.gtk_window()); });
}

void GtkShellWindow::maximize() {
  on_main([](GtkShellWindow& w) {
    // GTK sends a requested size at its next layout, the maximise request at once: the window
    // manager would keep the size from before as the one to come back to.
    gtk_container_check_resize(GTK_CONTAINER(w.gtk_window()));
    gtk_window_maximize(w.gtk_window());
  });
}

void GtkShellWindow::unmaximize() {
  on_main([](GtkShellWindow& w) { gtk_window_unmaximize(w.gtk_window()); });
}

void GtkShellWindow::toggle_maximize() {
  // The state is read inside the operation, since is_maximized() asserts the main thread.
  on_main([](GtkShellWindow& w) {
    if (w.is_maximized()) {
      gtk_window_unmaximize(w.gtk_window());
    } else {
      gtk_window_maximize(w.gtk_window());
    }
  });
}

void GtkShellWindow::set_fullscreen(bool fullscreen) {
  on_main([fullscreen](GtkShellWindow& w) {
    if (fullscreen) {
      gtk_window_fullscreen(w.gtk_window());
    } else {
      gtk_window_unfullscreen(w.gtk_window());
    }
  });
}

void GtkShellWindow::show() {
  on_main([](GtkShellWindow& w) { gtk_widget_show(w.window_.get()); });
}

void GtkShellWindow::hide() {
  on_main([](GtkShellWindow& w) { gtk_widget_hide(w.window_.get()); });
}

void GtkShellWindow::focus() {
  // Presenting would also show a hidden window; focus alone must not.
  on_main([](GtkShellWindow& w) {
    if (gtk_widget_get_visible(w.window_.get())) gtk_window_present(w.gtk_window());
  });
}

// gtk_window_close raises a delete-event, so this takes the same path through on_delete as the
// user's close button, and the page can still hold the window open.
void GtkShellWindow::close() {
  on_main([](GtkShellWindow& w) { gtk_window_close(w.gtk_window()); });
}

void GtkShellWindow::set_decorations(bool decorated) {
  on_main([decorated](GtkShellWindow& w) { gtk_window_set_decorated(w.gtk_window(), decorated); });
}

// GTK wants logical units, and the integer division drops the remainder: 1001 pixels at scale 2
// become 500. The floor of 1 is needed because gtk_window_resize rejects sizes that are not
// positive, and 1 pixel at scale 2 would give 0.
void GtkShellWindow::set_inner_size(PhysicalSize size) {
  on_main([size](GtkShellWindow& w) {
    int scale = gtk_widget_get_scale_factor(w.window_.get());
    gtk_window_resize(w.gtk_window(), std::max(1, static_cast<int>(size.width) / scale),
                      std::max(1, static_cast<int>(size.height) / scale));
  });
}

// No lower bound here, unlike the size: coordinates may be negative on a monitor left of or above
// the first. Division rounds towards zero, so -5 at scale 2 becomes -2.
void GtkShellWindow::set_outer_position(PhysicalPosition position) {
  on_main([position](GtkShellWindow& w) {
    int scale = gtk_widget_get_scale_factor(w.window_.get());
    gtk_window_move(w.gtk_window(), position.x / scale, position.y / scale);
  });
}

// Only arms the move, at the pointer's present place on the screen; on_pointer_motion carries it
// on from the next motion over the view.
void GtkShellWindow::start_dragging() {
  assert_main_thread(*loop_);
  on_main([](GtkShellWindow& w) {
    // The press that asked for the move reached the page; the request comes after it and may
    // come after its release too, so only a button still held arms the move.
    GdkWindow* gdk = gtk_widget_get_window(w.window_.get());
    // A window that is not realized has no GdkWindow, hence nothing to drag.
    if (!gdk) return;
    GdkDisplay* display = gtk_widget_get_display(w.window_.get());
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType buttons = GdkModifierType(0);
    // Asks the device for the buttons as they are now; the event that led here may be out of date.
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) {
      w.pending_move_.disarm();
      return;
    }
    int root_x = 0;
    int root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    w.pending_move_.arm(root_x, root_y);
  });
}

// Gives no flags when the window is destroyed or not yet realized, so callers then see it as
// neither minimized, maximized nor fullscreen.
GdkWindowState GtkShellWindow::window_state() const {
  if (!window_) return GdkWindowState(0);
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

bool GtkShellWindow::is_maximized() const {
  assert_main_thread(*loop_);
  return window_ && gtk_window_is_maximized(gtk_window());
}

bool GtkShellWindow::is_minimized() const {
  assert_main_thread(*loop_);
  return window_state() & GDK_WINDOW_STATE_ICONIFIED;
}

bool GtkShellWindow::is_visible() const {
  assert_main_thread(*loop_);
  return window_ && gtk_widget_get_visible(window_.get());
}

bool GtkShellWindow::is_fullscreen() const {
  assert_main_thread(*loop_);
  return window_state() & GDK_WINDOW_STATE_FULLSCREEN;
}

bool GtkShellWindow::is_decorated() const {
  assert_main_thread(*loop_);
  return window_ && gtk_window_get_decorated(gtk_window());
}

// Falls back to 1.0 once the window is gone, so that a caller can still divide by it.
double GtkShellWindow::scale_factor() const {
  assert_main_thread(*loop_);
  return window_ ? gtk_widget_get_scale_factor(window_.get()) : 1.0;
}

// Measures what set_inner_size sets, so a size of 1001 at scale 2 reads back as 1000 once it is
// applied.
PhysicalSize GtkShellWindow::inner_size() const {
  assert_main_thread(*loop_);
  if (!window_) return {};
  int width = 0;
  int height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  int scale = gtk_widget_get_scale_factor(window_.get());
  return {to_physical(width, scale), to_physical(height, scale)};
}

// The frame extents include the window manager's title bar and borders. Before the window is
// realized there is no frame to measure, and the inner size stands in.
PhysicalSize GtkShellWindow::outer_size() const {
  assert_main_thread(*loop_);
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_.get()) : nullptr;
  if (!gdk) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = gtk_widget_get_scale_factor(window_.get());
  return {to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

// The origin of the window's own GdkWindow on the screen, without the window manager's frame;
// outer_position() gives the frame's corner instead.
PhysicalPosition GtkShellWindow::inner_position() const {
  assert_main_thread(*loop_);
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_.get()) : nullptr;
  if (!gdk) return {};
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  int scale = gtk_widget_get_scale_factor(window_.get());
  return {x * scale, y * scale};
}

PhysicalPosition GtkShellWindow::outer_position() const {
  assert_main_thread(*loop_);
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_.get()) : nullptr;
  if (!gdk) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = gtk_widget_get_scale_factor(window_.get());
  return {frame.x * scale, frame.y * scale};
}

std::optional<MonitorInfo> GtkShellWindow::current_monitor() const {
  assert_main_thread(*loop_);
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_.get()) : nullptr;
  // A window not yet realized, or already destroyed, is on no monitor, so the primary one answers
  // for it.
  if (!gdk) return primary_monitor();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<MonitorInfo> GtkShellWindow::primary_monitor() const {
  assert_main_thread(*loop_);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display need not name a primary monitor, so the first one listed takes its place. The result
  // is empty only without a display or without a monitor.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::vector<MonitorInfo> GtkShellWindow::available_monitors() const {
  assert_main_thread(*loop_);
  std::vector<MonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  return monitors;
}

void GtkShellWindow::add_listener(WindowListener listener) {
  events_.add_listener(std::move(listener));
}

// Runs at start and after each window-state event. A maximized or fullscreen window has no edges
// to pull, so the edges are active only for a resizable window in neither state.
void GtkShellWindow::update_resize_edges() {
  if (!window_ || !edges_) return;
  GdkWindowState state = window_state();
  bool filled = state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  edges_->set_active(spec_.resizable && !filled);
}

// The page is asked first; the window closes once it agrees (or does not answer in time).
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // TRUE stops GTK from destroying the window. FALSE, below, lets the default handling go on to
  // on_destroy, so close_requested is sent only for a close that the page has not held back.
  if (self->web_features_ && !self->web_features_->may_close()) return TRUE;
  self->events_.emit({WindowEventKind::close_requested, {}, {}});
  return FALSE;
}

// The order matters: the view's handlers are disconnected while the view still exists, and the
// edges and features, which were built around it, go before it does. window_ is emptied before the
// event is sent, so a listener that queries the window already gets the answers for a closed one.
void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->web_view_->widget(), self);
  self->edges_.reset();
  self->web_features_.reset();
  self->web_view_.reset();
  self->window_.reset();
  self->events_.emit({WindowEventKind::destroyed, {}, {}});
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // A configure-event comes for moves and resizes alike, so the current size and position are
  // handed over together and only the changes reported back are emitted, a resize before a move.
  const auto events = self->events_.geometry_changed(self->inner_size(), self->outer_position());
  if (events.resized) self->events_.emit(*events.resized);
  if (events.moved) self->events_.emit(*events.moved);
  // GTK's own handler must still run, as it lays out the content for the new size.
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  // The user or the window manager can change the state too, so the edges follow this event and
  // not the calls to maximize() or set_fullscreen().
  static_cast<GtkShellWindow*>(data)->update_resize_edges();
  return FALSE;
}

gboolean GtkShellWindow::on_pointer_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Without a move armed by start_dragging(), motion passes straight to the page.
  if (!self->pending_move_.armed() || !self->window_) return FALSE;
  if (!(event->state & GDK_BUTTON1_MASK)) {  // released where the view did not see it
    self->pending_move_.disarm();
    return FALSE;
  }
  self->pending_move_.follow(view, self->gtk_window(), *event);
  return FALSE;
}

gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  // Only the primary button holds a move, so releasing another one leaves it armed. FALSE lets the
  // page see the release as well.
  if (event->button == GDK_BUTTON_PRIMARY)
    static_cast<GtkShellWindow*>(data)->pending_move_.disarm();
  return FALSE;
}

}  // namespace kelvo
