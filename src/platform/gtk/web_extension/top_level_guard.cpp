// Runs in every web process. WebKit's navigation decision in the program cannot tell the main
// frame from a frame, so foreign addresses used to be judged at the response: after the request
// had reached the foreign server. Here the request itself says what it loads.
// It also keeps frames off the native channel (see frame_guard.h).

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/top_level_guard_protocol.h"
#include "platform/gtk/web_extension/frame_guard.h"

namespace {

namespace protocol = kelvo::top_level_guard;

struct HttpOrigin {
  std::string scheme;
  std::string host;
  int port = 0;

  bool operator==(const HttpOrigin&) const = default;
};

std::string lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// Only http and https origins; anything else is left to the program's own decisions.
std::optional<HttpOrigin> http_origin(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return std::nullopt;
  HttpOrigin origin{lower(g_uri_get_scheme(parsed)), lower(g_uri_get_host(parsed)),
                    g_uri_get_port(parsed)};
  g_uri_unref(parsed);
  if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
  if (origin.host.empty()) return std::nullopt;
  if (origin.port < 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

struct Kept {
  std::vector<HttpOrigin> origins;
  std::vector<std::string> hosts;

  bool holds(const HttpOrigin& origin) const {
    for (const HttpOrigin& one : origins)
      if (one == origin) return true;
    for (const std::string& host : hosts)
      if (host == origin.host) return true;
    return false;
  }
};

Kept& kept() {
  static Kept what;
  return what;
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

  auto origin = http_origin(uri);
  if (!origin) return FALSE;
  if (kept().holds(*origin)) return FALSE;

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
  kelvo::guard_frames_from_native_channel();

  // Without the window's origins there is nothing to keep, and stopping everything would be
  // wrong: stay out of the way.
  auto* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(protocol::kKeptType))) return;
  GVariantIter* origins = nullptr;
  GVariantIter* hosts = nullptr;
  g_variant_get(data, "(asas)", &origins, &hosts);
  const gchar* text = nullptr;
  while (g_variant_iter_next(origins, "&s", &text)) {
    if (auto origin = http_origin(text)) kept().origins.push_back(*origin);
  }
  while (g_variant_iter_next(hosts, "&s", &text)) kept().hosts.push_back(lower(text));
  g_variant_iter_free(origins);
  g_variant_iter_free(hosts);
  if (kept().origins.empty() && kept().hosts.empty()) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
