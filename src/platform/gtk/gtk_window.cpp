#include "platform/gtk/gtk_window.h"

#include <cmath>
#include <cstring>

#include "platform/gtk/top_level_guard_protocol.h"
#include "platform/gtk/uri_scheme.h"

namespace kelvo {
namespace {

// Schemes that WebKit loads through a resource loader. Their main-frame navigations reach a
// response decision, which (unlike the navigation decision) tells the main frame apart from
// frames, so they are judged there.
bool judged_at_response(std::string_view uri, const std::vector<std::string>& custom_schemes) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
  if (scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob") return true;
  for (const auto& custom : custom_schemes)
    if (scheme == custom) return true;
  return false;
}

std::uint32_t to_physical(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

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

GdkPixbuf* icon_pixbuf(const RgbaImage& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

std::string css_colour(const Rgba& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.r, c.g, c.b, c.a / 255.0);
  return text;
}

}  // namespace

std::shared_ptr<GtkShellWindow> GtkShellWindow::create(WindowSpec spec, WebKitWebContext* context,
                                                       std::shared_ptr<EventLoop> loop,
                                                       std::vector<std::string> custom_schemes) {
  std::shared_ptr<GtkShellWindow> window(
      new GtkShellWindow(std::move(spec), std::move(loop), std::move(custom_schemes)));
  window->build(context);
  window->start();
  return window;
}

GtkShellWindow::GtkShellWindow(WindowSpec spec, std::shared_ptr<EventLoop> loop,
                               std::vector<std::string> custom_schemes)
    : label_(spec.label),
      spec_(std::move(spec)),
      loop_(std::move(loop)),
      custom_schemes_(std::move(custom_schemes)) {}

GtkShellWindow::~GtkShellWindow() {
  // A start-up sequence thread may drop the last reference after the loop has ended; GTK must
  // not be touched from there, and the process is ending anyway.
  if (!window_ || !loop_->on_main_thread()) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  }
  gtk_widget_destroy(window_);
}

void GtkShellWindow::build(WebKitWebContext* context) {
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(window);
  gtk_window_set_title(window, spec_.title.c_str());
  gtk_window_set_decorated(window, spec_.decorations);
  gtk_window_set_resizable(window, spec_.resizable);
  gtk_window_set_default_size(window, static_cast<int>(std::lround(spec_.width)),
                              static_cast<int>(std::lround(spec_.height)));
  GdkGeometry hints{};
  int hint_mask = 0;
  if (spec_.min_width > 0 || spec_.min_height > 0) {
    hints.min_width = static_cast<int>(std::lround(spec_.min_width));
    hints.min_height = static_cast<int>(std::lround(spec_.min_height));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (spec_.max_width || spec_.max_height) {
    hints.max_width = spec_.max_width ? static_cast<int>(std::lround(*spec_.max_width)) : G_MAXINT;
    hints.max_height =
        spec_.max_height ? static_cast<int>(std::lround(*spec_.max_height)) : G_MAXINT;
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));
  if (spec_.x && spec_.y) {
    gtk_window_move(window, static_cast<int>(std::lround(*spec_.x)),
                    static_cast<int>(std::lround(*spec_.y)));
  } else if (spec_.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  if (spec_.icon) {
    if (GdkPixbuf* pixbuf = icon_pixbuf(*spec_.icon)) {
      gtk_window_set_icon(window, pixbuf);
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
    }
  }

  // The window's own colour shows before the web view's first paint.
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + css_colour(spec_.background) + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const InitScript& script : spec_.init_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::top_frame ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                 : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  if (!spec_.script_message_channel.empty()) {
    webkit_user_content_manager_register_script_message_handler(
        content, spec_.script_message_channel.c_str());
    std::string signal = "script-message-received::" + spec_.script_message_channel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent(settings, spec_.user_agent.c_str());
  webkit_settings_set_enable_developer_extras(settings, spec_.devtools);
  webkit_settings_set_enable_javascript(settings, TRUE);

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  set_web_view_label(view_, label_);
  GdkRGBA background{spec_.background.r / 255.0, spec_.background.g / 255.0,
                     spec_.background.b / 255.0, spec_.background.a / 255.0};
  webkit_web_view_set_background_color(view_, &background);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  edges_ = std::make_unique<ResizeEdges>(window, GTK_OVERLAY(overlay));
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  connect_web_view_signals();
}

void GtkShellWindow::connect_web_view_signals() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  // Before the view's own handlers, which must still see every event for the page.
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_pointer_motion), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  if (!spec_.zoom_hotkeys)
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
}

void GtkShellWindow::start() {
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_)));
  update_resize_edges();
  if (spec_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  if (spec_.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
  webkit_web_view_load_uri(view_, spec_.url.c_str());
  if (spec_.visible) {
    gtk_widget_show(window_);
    if (spec_.focus) gtk_window_present(GTK_WINDOW(window_));
  }
}

void GtkShellWindow::on_main(std::function<void(GtkShellWindow&)> op) {
  if (loop_->on_main_thread()) {
    if (window_) op(*this);
    return;
  }
  later(std::move(op));
}

void GtkShellWindow::later(std::function<void(GtkShellWindow&)> op) {
  loop_->post([weak = weak_from_this(), op = std::move(op)] {
    auto self = weak.lock();
    if (self && self->window_) op(*self);
  });
}

void GtkShellWindow::navigate(const std::string& url) {
  later([url](GtkShellWindow& w) { webkit_web_view_load_uri(w.view_, url.c_str()); });
}

void GtkShellWindow::evaluate_script(const std::string& script) {
  later([script](GtkShellWindow& w) {
    webkit_web_view_evaluate_javascript(w.view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkShellWindow::minimize() {
  on_main([](GtkShellWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window_)); });
}

void GtkShellWindow::unminimize() {
  on_main([](GtkShellWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window_)); });
}

void GtkShellWindow::maximize() {
  on_main([](GtkShellWindow& w) { gtk_window_maximize(GTK_WINDOW(w.window_)); });
}

void GtkShellWindow::unmaximize() {
  on_main([](GtkShellWindow& w) { gtk_window_unmaximize(GTK_WINDOW(w.window_)); });
}

void GtkShellWindow::toggle_maximize() {
  on_main([](GtkShellWindow& w) {
    if (w.is_maximized()) {
      gtk_window_unmaximize(GTK_WINDOW(w.window_));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window_));
    }
  });
}

void GtkShellWindow::set_fullscreen(bool fullscreen) {
  on_main([fullscreen](GtkShellWindow& w) {
    if (fullscreen) {
      gtk_window_fullscreen(GTK_WINDOW(w.window_));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(w.window_));
    }
  });
}

void GtkShellWindow::show() {
  on_main([](GtkShellWindow& w) { gtk_widget_show(w.window_); });
}

void GtkShellWindow::hide() {
  on_main([](GtkShellWindow& w) { gtk_widget_hide(w.window_); });
}

void GtkShellWindow::focus() {
  // Presenting would also show a hidden window; focus alone must not.
  on_main([](GtkShellWindow& w) {
    if (gtk_widget_get_visible(w.window_)) gtk_window_present(GTK_WINDOW(w.window_));
  });
}

void GtkShellWindow::close() {
  on_main([](GtkShellWindow& w) { gtk_window_close(GTK_WINDOW(w.window_)); });
}

void GtkShellWindow::set_decorations(bool decorated) {
  on_main([decorated](GtkShellWindow& w) {
    gtk_window_set_decorated(GTK_WINDOW(w.window_), decorated);
  });
}

void GtkShellWindow::set_inner_size(PhysicalSize size) {
  on_main([size](GtkShellWindow& w) {
    int scale = gtk_widget_get_scale_factor(w.window_);
    gtk_window_resize(GTK_WINDOW(w.window_), std::max(1, static_cast<int>(size.width) / scale),
                      std::max(1, static_cast<int>(size.height) / scale));
  });
}

void GtkShellWindow::set_outer_position(PhysicalPosition position) {
  on_main([position](GtkShellWindow& w) {
    int scale = gtk_widget_get_scale_factor(w.window_);
    gtk_window_move(GTK_WINDOW(w.window_), position.x / scale, position.y / scale);
  });
}

void GtkShellWindow::start_dragging() {
  on_main([](GtkShellWindow& w) {
    // The press that asked for the move reached the page; the request comes after it and may
    // come after its release too, so only a button still held arms the move.
    GdkWindow* gdk = gtk_widget_get_window(w.window_);
    if (!gdk) return;
    GdkDisplay* display = gtk_widget_get_display(w.window_);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    GdkModifierType buttons = GdkModifierType(0);
    gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) {
      w.pending_move_.reset();
      return;
    }
    PendingMove move;
    gdk_device_get_position(pointer, nullptr, &move.root_x, &move.root_y);
    w.pending_move_ = move;
  });
}

GdkWindowState GtkShellWindow::window_state() const {
  if (!window_) return GdkWindowState(0);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

bool GtkShellWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}

bool GtkShellWindow::is_minimized() const {
  return window_state() & GDK_WINDOW_STATE_ICONIFIED;
}

bool GtkShellWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(window_);
}

bool GtkShellWindow::is_fullscreen() const {
  return window_state() & GDK_WINDOW_STATE_FULLSCREEN;
}

bool GtkShellWindow::is_decorated() const {
  return window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
}

double GtkShellWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
}

PhysicalSize GtkShellWindow::inner_size() const {
  if (!window_) return {};
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  int scale = gtk_widget_get_scale_factor(window_);
  return {to_physical(width, scale), to_physical(height, scale)};
}

PhysicalSize GtkShellWindow::outer_size() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = gtk_widget_get_scale_factor(window_);
  return {to_physical(frame.width, scale), to_physical(frame.height, scale)};
}

PhysicalPosition GtkShellWindow::inner_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return {};
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  int scale = gtk_widget_get_scale_factor(window_);
  return {x * scale, y * scale};
}

PhysicalPosition GtkShellWindow::outer_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = gtk_widget_get_scale_factor(window_);
  return {frame.x * scale, frame.y * scale};
}

std::optional<MonitorInfo> GtkShellWindow::current_monitor() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (!gdk) return primary_monitor();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<MonitorInfo> GtkShellWindow::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::vector<MonitorInfo> GtkShellWindow::available_monitors() const {
  std::vector<MonitorInfo> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  return monitors;
}

void GtkShellWindow::add_listener(WindowListener listener) {
  listeners_.push_back(std::move(listener));
}

void GtkShellWindow::emit(const WindowEvent& event) {
  // A listener may add listeners; iterate over the ones present now.
  auto listeners = listeners_;
  for (auto& listener : listeners) listener(event);
}

void GtkShellWindow::update_resize_edges() {
  if (!window_ || !edges_) return;
  GdkWindowState state = window_state();
  bool filled = state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN);
  edges_->set_active(spec_.resizable && !filled);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->emit({WindowEventKind::close_requested, {}, {}});
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->edges_.reset();
  self->emit({WindowEventKind::destroyed, {}, {}});
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  PhysicalSize size = self->inner_size();
  PhysicalPosition position = self->outer_position();
  if (!(size == self->last_size_)) {
    self->last_size_ = size;
    self->emit({WindowEventKind::resized, size, position});
  }
  if (!(position == self->last_position_)) {
    self->last_position_ = position;
    self->emit({WindowEventKind::moved, size, position});
  }
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->update_resize_edges();
  return FALSE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const auto& allow = self->spec_.handlers.allow_navigation;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // This decision does not say which frame navigates, so frames' navigations must pass.
      // Loader schemes wait for the response decision; about:srcdoc only ever fills a frame;
      // what is left (about:blank, mailto:, file:, tel:, ...) is judged here for every frame.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string_view text = uri ? uri : "";
      if (judged_at_response(text, self->custom_schemes_) || text == "about:srcdoc") {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      if (allow && !allow(std::string(text))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
      // After redirects: the address that would be shown.
      const char* uri = webkit_uri_response_get_uri(
          webkit_response_policy_decision_get_response(response_decision));
      if (allow && uri && !allow(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const auto& on_page_load = self->spec_.handlers.on_page_load;
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    const char* uri = webkit_web_view_get_uri(view);
    if (on_page_load) on_page_load({self->label_, uri ? uri : "", PageLoadEvent::started});
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  // WebKit also finishes a load that failed or that was refused, naming the page still shown:
  // that page has not loaded again.
  if (self->load_failed_) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (on_page_load) on_page_load({self->label_, uri ? uri : "", PageLoadEvent::finished});
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                        gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->load_failed_ = true;
  bool refused = error && error->domain == WEBKIT_POLICY_ERROR &&
                 error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  bool cancelled = error && error->domain == WEBKIT_NETWORK_ERROR &&
                   error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  // The web-process extension sent a foreign address here instead and has told us about it.
  bool stopped = uri && g_str_has_prefix(uri, top_level_guard::kStopUri);
  if (refused || cancelled || stopped) return TRUE;
  // A navigation waiting for its response decision can fail before it gets one (an unknown
  // host, a site that is down). If the handler refuses the address, the window was never going
  // to show it: that is a navigation handed away, not a failed page.
  const auto& allow = self->spec_.handlers.allow_navigation;
  if (uri && allow && judged_at_response(uri, self->custom_schemes_) && !allow(uri)) return TRUE;
  const auto& on_failure = self->spec_.handlers.on_load_failure;
  if (!on_failure) return FALSE;  // the engine's own error page
  on_failure({self->label_, uri ? uri : "", error ? error->message : ""});
  return TRUE;
}

gboolean GtkShellWindow::on_pointer_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->pending_move_ || !self->window_) return FALSE;
  if (!(event->state & GDK_BUTTON1_MASK)) {  // released where the view did not see it
    self->pending_move_.reset();
    return FALSE;
  }
  int x = static_cast<int>(std::lround(event->x_root));
  int y = static_cast<int>(std::lround(event->y_root));
  if (!gtk_drag_check_threshold(view, self->pending_move_->root_x, self->pending_move_->root_y, x,
                                y))
    return FALSE;
  self->pending_move_.reset();
  gtk_window_begin_move_drag(GTK_WINDOW(self->window_), GDK_BUTTON_PRIMARY, x, y, event->time);
  return FALSE;
}

gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == GDK_BUTTON_PRIMARY)
    static_cast<GtkShellWindow*>(data)->pending_move_.reset();
  return FALSE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows, and nothing handed to the desktop
}

// A main-frame request the web-process extension stopped before it was sent: the navigation
// handler decides now, as it would have at the response, and hands the address over.
gboolean GtkShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                         gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), top_level_guard::kStoppedMessage) != 0)
    return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  auto* self = static_cast<GtkShellWindow*>(data);
  const auto& allow = self->spec_.handlers.allow_navigation;
  // Allowed after all would mean the extension and the handler disagree; loading it from here
  // could loop, so the click is lost rather than the window stuck.
  if (allow) (void)allow(g_variant_get_string(parameters, nullptr));
  return TRUE;
}

// WebKitGTK 4.1 hands the message over wrapped in a JavaScript result, not as the bare value.
void GtkShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const auto& on_message = self->spec_.handlers.on_script_message;
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  if (!on_message || !self->view_ || !value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const char* page = webkit_web_view_get_uri(self->view_);
  on_message(self->label_, page ? page : "", text ? text : "");
  g_free(text);
}

void GtkShellWindow::on_zoom_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->view_ && webkit_web_view_get_zoom_level(self->view_) != 1.0)
    webkit_web_view_set_zoom_level(self->view_, 1.0);
}

}  // namespace kelvo
