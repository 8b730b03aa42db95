#include "platform/gtk/gtk_web_view.h"

#include "platform/gtk/uri_scheme.h"
#include "platform/gtk/web_extension_protocol.h"
#include "platform/window_registry.h"

namespace kelvo {

template <>
struct GFree<WebKitUserScript> {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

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

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

}  // namespace

GtkWebView::GtkWebView(const WindowSpec& spec, WebKitWebContext* context, WebViewDelegate& delegate,
                       Desktop& desktop, std::vector<std::string> custom_schemes)
    : delegate_(delegate),
      desktop_(desktop),
      custom_schemes_(std::move(custom_schemes)),
      content_(GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  for (const InitScript& script : spec.init_scripts) {
    GOwned<WebKitUserScript> user_script(webkit_user_script_new(
        script.source.c_str(),
        script.frames == ScriptFrames::top_frame ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                 : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), user_script.get());
  }
  // The native channel is the web-process extension's (see web_extension/native_channel.h): no
  // WebKit message handler is registered, so no document, frame or not, has one.
  has_native_channel_ = !spec.script_message_channel.empty();

  auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), spec.user_agent.c_str());
  webkit_settings_set_enable_developer_extras(settings.get(), spec.devtools);
  webkit_settings_set_enable_javascript(settings.get(), TRUE);

  view_ = GObjectRef<WebKitWebView>::share(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                   content_.get(), "settings", settings.get(), nullptr)));
  set_web_view_label(view_.get(), spec.label);
  GdkRGBA background{spec.background.r / 255.0, spec.background.g / 255.0,
                     spec.background.b / 255.0, spec.background.a / 255.0};
  webkit_web_view_set_background_color(view_.get(), &background);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
  g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(on_user_message), this);
  if (!spec.zoom_hotkeys)
    g_signal_connect(view_.get(), "notify::zoom-level", G_CALLBACK(on_zoom_changed), this);
}

GtkWebView::~GtkWebView() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

void GtkWebView::load(const std::string& url) {
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void GtkWebView::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool GtkWebView::proceeds(std::string_view url) {
  const std::string text(url);
  return carry_out(delegate_.allow_navigation(text), text, desktop_);
}

gboolean GtkWebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      if (page_may_open_window()) return FALSE;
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
      if (judged_at_response(text, self->custom_schemes_) || text == "about:srcdoc" ||
          self->proceeds(text)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision))
        return FALSE;
      // After redirects: the address that would be shown.
      const char* uri = webkit_uri_response_get_uri(
          webkit_response_policy_decision_get_response(response_decision));
      if (uri && !self->proceeds(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void GtkWebView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    self->delegate_.handle_page_load(current_uri(view), PageLoadEvent::started);
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED) return;
  // WebKit also finishes a load that failed or that was refused, naming the page still shown:
  // that page has not loaded again.
  if (self->load_failed_) return;
  self->delegate_.handle_page_load(current_uri(view), PageLoadEvent::finished);
}

void GtkWebView::on_web_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  PageProcessEnd end = PageProcessEnd::crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = PageProcessEnd::out_of_memory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = PageProcessEnd::ended_by_program;
  static_cast<GtkWebView*>(data)->delegate_.handle_page_process_end(current_uri(view), end);
}

gboolean GtkWebView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  self->load_failed_ = true;
  bool refused = error && error->domain == WEBKIT_POLICY_ERROR &&
                 error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE;
  bool cancelled = error && error->domain == WEBKIT_NETWORK_ERROR &&
                   error->code == WEBKIT_NETWORK_ERROR_CANCELLED;
  // The web-process extension sent a foreign address here instead and has told us about it.
  bool stopped = uri && g_str_has_prefix(uri, extension_protocol::kStopUri);
  if (refused || cancelled || stopped) return TRUE;
  // A navigation waiting for its response decision can fail before it gets one (an unknown
  // host, a site that is down). If it is not to be shown, the window was never going to show
  // it: that is a navigation handed away, not a failed page.
  if (uri && judged_at_response(uri, self->custom_schemes_) && !self->proceeds(uri)) return TRUE;
  self->delegate_.handle_load_failure(uri ? uri : "");
  return TRUE;
}

GtkWidget* GtkWebView::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no new windows, and nothing handed to the desktop
}

// Messages of the web-process extension: a main-frame request it stopped before it was sent,
// because the window does not show its address, goes where the delegate's decision sends it, as
// it would have at the response (the extension judges with the core's own origins, so the
// decision is never to show it); a native-channel message goes to the delegate with the address
// of the document that posted it, which the extension knows and the page cannot set.
gboolean GtkWebView::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  namespace protocol = extension_protocol;
  auto* self = static_cast<GtkWebView*>(data);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, protocol::kScriptMessage) == 0) {
    if (!self->has_native_channel_ || !parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kScriptMessageType)))
      return TRUE;
    const gchar* sender = nullptr;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(&s&s)", &sender, &text);  // borrowed from the message
    self->delegate_.handle_script_message(sender, text);
    return TRUE;
  }
  if (g_strcmp0(name, protocol::kStoppedMessage) != 0) return FALSE;
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
  const std::string uri = g_variant_get_string(parameters, nullptr);
  if (self->delegate_.allow_navigation(uri) == NavigationDecision::hand_to_system)
    self->desktop_.open_externally(uri);
  return TRUE;
}

void GtkWebView::on_zoom_changed(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebView*>(data);
  if (webkit_web_view_get_zoom_level(self->view_.get()) != 1.0)
    webkit_web_view_set_zoom_level(self->view_.get(), 1.0);
}

}  // namespace kelvo
