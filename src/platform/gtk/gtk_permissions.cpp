/*
 * Answers a web view's permission requests and shows its notifications, leaving the decisions to
 * WebFeatures. Two signals gather what a decision needs: a committed load sets the page's address
 * and empties the list of frame origins, and messages from the web process then fill that list. A
 * permission request reads both through requester() and is settled on the spot or kept until the
 * user has answered a question. The remaining handlers tell a new web process which origins may
 * notify, and turn a page's notification into a desktop one.
 */
#include "platform/gtk/gtk_permissions.h"

#include <algorithm>
#include <string>

#include "platform/gtk/gtk_notice.h"
#include "platform/gtk/gtk_question_dialog.h"
#include "platform/gtk/web_extension_protocol.h"

namespace kelvo {

// Lets GOwned hold a security origin. It is a reference-counted boxed type and not a GObject, so
// it needs its own unref function.
template <>
struct GFree<WebKitSecurityOrigin> {
  void operator()(WebKitSecurityOrigin* origin) const { webkit_security_origin_unref(origin); }
};

namespace {

// Tells kinds apart by the request's GObject class. A class without a branch here ends as other,
// and so does a user media request for neither audio nor video.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::clipboard_read;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Display capture comes in the same request class as camera and microphone; testing it first
    // keeps it from being judged as one of those.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::other;
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    // One request can ask for both devices and takes a single answer, so the pair is tested before
    // either alone. Otherwise the decision would leave one device out.
    if (audio && video) return PermissionKind::camera_and_microphone;
    if (video) return PermissionKind::camera;
    if (audio) return PermissionKind::microphone;
  }
  return PermissionKind::other;
}

void carry_out(WebKitPermissionRequest* request, bool allowed) {
  if (allowed) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

}  // namespace

GtkPermissions::GtkPermissions(WebKitWebView* view, GtkWindow* window, GtkOverlay* overlay,
                               WebFeatures& features,
                               std::shared_ptr<DesktopNotifications> notifications)
    : view_(view),
      window_(window),
      overlay_(overlay),
      features_(features),
      notifications_(std::move(notifications)),
      context_(GObjectRef<WebKitWebContext>::share(webkit_web_view_get_context(view))) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_show_notification), this);
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), this);
}

// The view must still exist here, since view_ is a bare pointer. Handlers are matched by their
// data, so one call removes the view's four and the other the context's; one left connected would
// be called with a dangling pointer.
GtkPermissions::~GtkPermissions() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
}

void GtkPermissions::on_initialize_notification_permissions(WebKitWebContext* context,
                                                            gpointer data) {
  auto* self = static_cast<GtkPermissions*>(data);
  // Owns the origins while the GList only points at them: g_list_free releases the list's nodes
  // alone, and the vector releases the origins on return.
  std::vector<GOwned<WebKitSecurityOrigin>> origins;
  GList* allowed = nullptr;
  for (const std::string& origin : self->features_.notification_origins()) {
    origins.emplace_back(webkit_security_origin_new_for_uri(origin.c_str()));
    allowed = g_list_append(allowed, origins.back().get());
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
}

// A new document in the main frame: its frames are yet to come.
void GtkPermissions::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The signal also comes when a load starts, is redirected and finishes. Only at the commit does
  // the new document replace the old one; clearing earlier would lose the frames of a page that is
  // still running.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<GtkPermissions*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  self->page_url_ = uri ? uri : "";
  self->frame_origins_.clear();
}

gboolean GtkPermissions::on_user_message(WebKitWebView*, WebKitUserMessage* message,
                                         gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  // FALSE leaves a message of another name to other handlers, while TRUE below ends its handling
  // here.
  if (g_strcmp0(name, extension_protocol::kFrameOriginMessage) != 0) return FALSE;
  auto* self = static_cast<GtkPermissions*>(data);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Unreadable, it still says there is a frame: counted as one of no known origin.
  std::string origin = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(parameters, nullptr)
                           : "null";
  auto& known = self->frame_origins_;
  // Each origin is kept once, in order of arrival: frames from A, B and A leave the entries A, B.
  if (std::find(known.begin(), known.end(), origin) == known.end()) known.push_back(origin);
  return TRUE;
}

PermissionRequester GtkPermissions::requester() const {
  std::string page = page_url_;
  // Nothing has been committed yet, so the view's current address stands in; with none, the page
  // is empty text.
  if (page.empty()) {
    const char* uri = webkit_web_view_get_uri(view_);
    page = uri ? uri : "";
  }
  return {page, frame_origins_};
}

gboolean GtkPermissions::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                               gpointer data) {
  auto* self = static_cast<GtkPermissions*>(data);
  const PermissionKind kind = kind_of(request);
  const PermissionRequester page = self->requester();
  PermissionDecision decision = self->features_.decide_permission(kind, page);
  switch (decision.answer) {
    case PermissionAnswer::allow:
      carry_out(request, true);
      return TRUE;
    case PermissionAnswer::deny:
      carry_out(request, false);
      return TRUE;
    case PermissionAnswer::ask:
      break;
  }
  // Returning TRUE without an answer is allowed as long as the request is kept alive, which this
  // reference does. The callback also carries kind and page as they were when asked, so the answer
  // is remembered for that page even if the view has since moved on.
  auto held = GObjectRef<WebKitPermissionRequest>::share(request);
  WebFeatures* features = &self->features_;
  std::weak_ptr<bool> alive = self->alive_;
  ask_question(self->window_, decision.question, [held, features, alive, kind, page](bool allowed) {
    // The features pointer keeps nothing alive, so it is used only while this object exists. After
    // that the answer is neither remembered nor carried out.
    if (alive.expired()) return;
    features->remember_permission(kind, page, allowed);
    carry_out(held.get(), allowed);
  });
  return TRUE;
}

gboolean GtkPermissions::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                              gpointer data) {
  auto* self = static_cast<GtkPermissions*>(data);
  // A click can come long after this handler has returned, so the callback owns a reference to the
  // notification it reports on.
  auto held = GObjectRef<WebKitNotification>::share(notification);
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  std::string title_text = title ? title : "";
  std::string body_text = body ? body : "";
  GtkWindow* window = self->window_;
  // A click on the notification brings the window forward and tells the page.
  announce(*self->notifications_, self->overlay_,
           self->features_.page_notice(title_text, body_text), self->features_, self->alive_,
           [held, window](const Notice::Button& button) {
             if (button.action != NoticeAction::show_window) return;
             gtk_window_present(window);
             webkit_notification_clicked(held.get());
           });
  return TRUE;
}

}  // namespace kelvo
