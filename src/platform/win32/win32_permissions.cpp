/*
 * Answers the engine's permission requests from the decision that WebFeatures gives. An allow or
 * deny is set on the event arguments before the handler returns. A question takes a deferral and a
 * task posted to the event loop, which asks the user, has the answer remembered, sets it and
 * completes the deferral. The task can outlive the Win32Permissions object, so it holds its own
 * references and looks at alive_ before and after asking.
 */
#include "platform/win32/win32_permissions.h"

#include <string>
#include <utility>

#include "base/win32/wide_text.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/win32_question_dialog.h"
#include "url/url.h"

namespace kelvo {

using namespace webview2;

namespace {

// Setting either state replaces the engine's default handling of the request.
void carry_out(ICoreWebView2PermissionRequestedEventArgs* args, bool allowed) {
  args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                          : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace

PermissionKind permission_kind_of(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
      return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return PermissionKind::clipboard_read;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
      return PermissionKind::geolocation;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
      return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
      return PermissionKind::microphone;
    default:
      return PermissionKind::other;
  }
}

PermissionRequester permission_requester(const std::string& page_url,
                                         const std::string& request_uri) {
  // Only the origin is kept, so requests from different paths of one site count as the same
  // requester.
  auto asking = Url::parse(request_uri);
  return {page_url, {asking.ok() ? asking->origin().serialize() : std::string("null")}};
}

Win32Permissions::Win32Permissions(std::shared_ptr<WebFeatures> features,
                                   std::shared_ptr<EventLoop> loop)
    : features_(std::move(features)), loop_(std::move(loop)) {}

void Win32Permissions::on_request(ICoreWebView2* web_view,
                                  ICoreWebView2PermissionRequestedEventArgs* args, HWND owner) {
  COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  // Returning without a state set leaves the request to the engine.
  if (!features_ || FAILED(args->get_PermissionKind(&engine_kind))) return;
  CoTaskString page, asking;
  web_view->get_Source(page.put());
  args->get_Uri(asking.put());
  const PermissionKind kind = permission_kind_of(engine_kind);
  const PermissionRequester requester =
      permission_requester(to_utf8(page.view()), to_utf8(asking.view()));
  const PermissionDecision decision = features_->decide_permission(kind, requester);
  switch (decision.answer) {
    case PermissionAnswer::allow:
      return carry_out(args, true);
    case PermissionAnswer::deny:
      return carry_out(args, false);
    case PermissionAnswer::ask:
      break;
  }
  ComPtr<ICoreWebView2Deferral> deferral;
  // Without a deferral the question cannot wait for the user: nothing is given away.
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return carry_out(args, false);
  // The question has a message loop of its own: not inside the engine's handler.
  std::weak_ptr<bool> alive = alive_;
  // The task captures no `this`. Its references keep the arguments and the deferral alive after
  // the handler has returned.
  loop_->post([features = features_, alive, kind, requester, question = decision.question, owner,
               args = ComPtr(args), deferral] {
    bool allowed = false;
    // If the object is already gone, no question is shown and the request is denied.
    if (!alive.expired()) {
      allowed = ask_question(question, owner);
      // The window went while the user read the question: the answer is not kept.
      if (!alive.expired()) features->remember_permission(kind, requester, allowed);
    }
    // Reached on every path of the task, with the state set before Complete, since completing is
    // what lets the engine act on it. If the window goes during the question, the user's choice
    // still applies to this one request.
    carry_out(args.get(), allowed);
    deferral->Complete();
  });
}

}  // namespace kelvo
