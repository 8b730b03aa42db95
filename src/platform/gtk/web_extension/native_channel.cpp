#include "platform/gtk/web_extension/native_channel.h"

#include <webkit2/webkit-web-extension.h>

#include <optional>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/web_extension_protocol.h"

namespace kelvo {
namespace {

namespace protocol = extension_protocol;

std::string& channel_name() {
  static std::string name;
  return name;
}

// The frozen `window.webkit` of the page's own realm, pinned like the engine pins its own: it can
// be neither deleted nor replaced. The script answers whether the channel is in place.
constexpr const char* kInstall = R"JS(((send, name) => {
  const handlers = Object.freeze({ [name]: Object.freeze({ postMessage: send }) });
  Object.defineProperty(globalThis, 'webkit', { value: Object.freeze({ messageHandlers: handlers }) });
  return globalThis.webkit.messageHandlers[name].postMessage === send;
}))JS";

// A world of the program's own: the page's scripts cannot reach into it, so what the document
// says of itself there is not theirs to change.
WebKitScriptWorld* own_world() {
  static WebKitScriptWorld* world = webkit_script_world_new();
  return world;
}

// The address of the frame's current document, which is the one whose script is running. Not
// the frame's URI: WebKit moves that to a provisional load's address (and leaves it there when the
// load fails) while the old document still runs.
std::optional<std::string> document_address(WebKitFrame* frame) {
  auto context = GObjectRef<JSCContext>::adopt(
      webkit_frame_get_js_context_for_script_world(frame, own_world()));
  if (!context) return std::nullopt;
  auto value = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "document.URL", -1));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GOwned<char> text(jsc_value_to_string(value.get()));
  if (!text) return std::nullopt;
  return std::string(text.get());
}

// What a document's postMessage knows: the page and the main frame, held weakly.
struct DocumentEnd {
  GWeakRef page;
  GWeakRef frame;
};

void free_document_end(gpointer data) {
  auto* end = static_cast<DocumentEnd*>(data);
  g_weak_ref_clear(&end->page);
  g_weak_ref_clear(&end->frame);
  delete end;
}

void post_message(JSCValue* message, gpointer data) {
  auto* end = static_cast<DocumentEnd*>(data);
  // The engine's own channel passed other values on, and the window took strings only.
  if (!message || !jsc_value_is_string(message)) return;
  auto page =
      GObjectRef<WebKitWebPage>::adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&end->page)));
  auto frame =
      GObjectRef<WebKitFrame>::adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&end->frame)));
  if (!page || !frame) return;
  // Without the sender's address the message cannot be judged: dropped.
  auto sender = document_address(frame.get());
  if (!sender) return;

  GOwned<char> text(jsc_value_to_string(message));
  if (!text) return;
  // Lone surrogates come out as ill-formed UTF-8, which a GVariant string cannot carry.
  GOwned<char> valid(g_utf8_make_valid(text.get(), -1));
  webkit_web_page_send_message_to_view(
      page.get(),
      webkit_user_message_new(
          protocol::kScriptMessage,
          g_variant_new(protocol::kScriptMessageType, sender->c_str(), valid.get())),
      nullptr, nullptr, nullptr);
}

// A frame's new document, before any of its script runs: the window hears its origin, as the
// document itself has it (a sandboxed or data: document's is opaque whatever its address).
void report_frame_origin(WebKitWebPage* page, WebKitFrame* frame) {
  auto context = GObjectRef<JSCContext>::adopt(
      webkit_frame_get_js_context_for_script_world(frame, own_world()));
  std::string origin = "null";
  if (context) {
    auto value =
        GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "self.origin", -1));
    if (value && jsc_value_is_string(value.get())) {
      GOwned<char> text(jsc_value_to_string(value.get()));
      if (text) origin = text.get();
    }
  }
  GOwned<char> valid(g_utf8_make_valid(origin.c_str(), -1));
  webkit_web_page_send_message_to_view(
      page,
      webkit_user_message_new(protocol::kFrameOriginMessage, g_variant_new_string(valid.get())),
      nullptr, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return report_frame_origin(page, frame);
  if (channel_name().empty()) return;
  auto context =
      GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context) {
    g_warning("a page has no native channel: no script context");
    return;
  }
  auto* end = new DocumentEnd;
  g_weak_ref_init(&end->page, page);
  g_weak_ref_init(&end->frame, frame);
  auto send = GObjectRef<JSCValue>::adopt(
      jsc_value_new_function(context.get(), "postMessage", G_CALLBACK(post_message), end,
                             free_document_end, G_TYPE_NONE, 1, JSC_TYPE_VALUE));
  auto install = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), kInstall, -1));
  GObjectRef<JSCValue> answer;
  if (install && jsc_value_is_function(install.get())) {
    answer = GObjectRef<JSCValue>::adopt(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, send.get(), G_TYPE_STRING,
                                channel_name().c_str(), G_TYPE_NONE));
  }
  if (!answer || !jsc_value_is_boolean(answer.get()) || !jsc_value_to_boolean(answer.get())) {
    JSCException* exception = jsc_context_get_exception(context.get());
    g_warning("a page has no native channel: %s",
              exception ? jsc_exception_get_message(exception) : "it is not in place");
  }
}

}  // namespace

void open_native_channel(std::string name) {
  channel_name() = std::move(name);
  // Page scripts live in the default world; the program's own worlds are not theirs to reach.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace kelvo
