// Runs in every web process. WebKit's navigation decision in the program cannot tell the main
// frame from a frame, so foreign addresses used to be judged at the response: after the request
// had reached the foreign server. Here the request itself says what it loads.
// It also carries the native channel (see native_channel.h).
//
// What the main frame may load comes from the program: the origins and hosts its navigation
// policy shows, worked out there once. Requests are read with the program's own URL parser and
// matched with the same set, so the two cannot disagree about an address.

#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/web_extension/native_channel.h"
#include "platform/gtk/web_extension_protocol.h"
#include "url/origin_set.h"
#include "url/url.h"

namespace {

namespace protocol = kelvo::extension_protocol;

kelvo::OriginSet& kept() {
  static kelvo::OriginSet shown;
  return shown;
}

// A main-frame document whose address the window does not show: only http(s) requests, the
// rest is left to the program's own decisions.
bool is_foreign(const char* uri) {
  auto url = kelvo::Url::parse(uri);
  if (!url.ok() || (url->scheme() != "http" && url->scheme() != "https")) return false;
  return !kept().contains(*url);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri) return FALSE;

  // Fetch metadata names what the request is for: the main frame's document is "document";
  // frames ("iframe", "frame") load whatever their page wants. The engine sends it only to
  // secure addresses; to others, the main frame's document is the request for the very address
  // the page's provisional load has just taken on. Anything else is judged at the response.
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  if (destination) {
    if (std::strcmp(destination, "document") != 0) return FALSE;
  } else {
    const char* page_uri = webkit_web_page_get_uri(page);
    if (!page_uri || std::strcmp(page_uri, uri) != 0) return FALSE;
  }
  if (!is_foreign(uri)) return FALSE;

  // Cancelling would commit an empty page; a request that fails quietly leaves the page as it is.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(protocol::kStoppedMessage, g_variant_new_string(uri)), nullptr,
      nullptr, nullptr);
  webkit_uri_request_set_uri(request, protocol::kStopUri);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // Without the program's data there is no channel to carry and nothing to keep, and stopping
  // everything would be wrong: stay out of the way.
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::kInitType))) return;
  gchar* channel = nullptr;
  GVariantIter* origins_iter = nullptr;
  GVariantIter* hosts_iter = nullptr;
  g_variant_get(data, protocol::kInitType, &channel, &origins_iter, &hosts_iter);
  kelvo::GOwned<char> channel_name(channel);
  kelvo::GOwned<GVariantIter> origins(origins_iter);
  kelvo::GOwned<GVariantIter> hosts(hosts_iter);
  kelvo::open_native_channel(channel_name ? channel_name.get() : "");

  const gchar* scheme = nullptr;
  const gchar* host = nullptr;
  gint32 port = -1;
  while (g_variant_iter_next(origins.get(), "(&s&si)", &scheme, &host, &port)) {
    kelvo::Origin origin;
    origin.opaque = false;
    origin.scheme = scheme;
    origin.host = host;
    if (port >= 0 && port <= 0xFFFF) origin.port = static_cast<std::uint16_t>(port);
    kept().origins.push_back(std::move(origin));
  }
  while (g_variant_iter_next(hosts.get(), "&s", &host)) kept().hosts.emplace_back(host);
  if (kept().origins.empty() && kept().hosts.empty()) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
