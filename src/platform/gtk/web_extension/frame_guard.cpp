#include "platform/gtk/web_extension/frame_guard.h"

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/g_object_ref.h"

namespace kelvo {
namespace {

// The engine pins `window.webkit` to the window (it can be neither deleted nor replaced), but the
// way from it to the handlers is a getter on a prototype of the frame's own realm: removing that
// getter, and the handlers' `postMessage` with it, leaves the frame nothing to call. Frames of
// another origin cannot reach another realm's getter; same-origin ones could reach the parent
// itself anyway. The script answers whether the way is closed.
constexpr const char* kCloseChannel = R"JS((() => {
  const namespace = globalThis.webkit;
  const remove = (holder, key) => {
    for (let o = holder; o !== null && o !== undefined; o = Object.getPrototypeOf(o)) {
      if (Object.prototype.hasOwnProperty.call(o, key)) delete o[key];
    }
  };
  if (namespace) {
    remove(namespace, 'messageHandlers');
    Object.freeze(namespace);
  }
  for (const name of ['WebKitNamespace', 'UserMessageHandlersNamespace', 'UserMessageHandler']) {
    const type = globalThis[name];
    if (type && type.prototype) {
      remove(type.prototype, 'messageHandlers');
      remove(type.prototype, 'postMessage');
    }
    delete globalThis[name];
  }
  return !namespace || namespace.messageHandlers === undefined;
})())JS";

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  if (webkit_frame_is_main_frame(frame)) return;
  auto context =
      GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) return;
  auto answer = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), kCloseChannel, -1));
  bool closed = answer && jsc_value_is_boolean(answer.get()) && jsc_value_to_boolean(answer.get());
  if (!closed) {
    JSCException* exception = jsc_context_get_exception(context.get());
    g_warning("a frame keeps the native channel: %s",
              exception ? jsc_exception_get_message(exception) : "it is still visible");
  }
}

}  // namespace

void guard_frames_from_native_channel() {
  // Page scripts live in the default world; the program's own worlds are not theirs to reach.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace kelvo
