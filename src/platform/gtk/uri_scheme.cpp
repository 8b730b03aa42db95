/*
 * Carries a custom-scheme request from WebKit to the registered handler and the answer back. The
 * request is first copied into plain data, then given to the handler with a callback whose copies
 * share one pending state. The first answer goes through the event loop to be checked and turned
 * into a WebKit response; if the callback is dropped unused, an error goes the same way. The web
 * context owns each scheme's binding, while a label lives on its view.
 */
#include "platform/gtk/uri_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/gtk/g_object_ref.h"

namespace kelvo {

// Has to stand before the first GOwned<SoupMessageHeaders> below, which instantiates it.
template <>
struct GFree<SoupMessageHeaders> {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

namespace {

constexpr const char* kLabelKey = "kelvo-web-view-label";

struct SchemeBinding {
  SchemeHandler handler;
  std::shared_ptr<EventLoop> loop;
};

// Bytes from 0x80 up fail whether char is signed (negative, so not above 0x20) or unsigned (not
// below 0x7F), so a name is plain ASCII.
bool is_token_char(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7F && kSeparators.find(c) == std::string_view::npos;
}

bool header_is_sendable(const std::pair<std::string, std::string>& header) {
  const auto& [name, value] = header;
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it. A line break in a value could otherwise begin a further header. An empty value
  // passes.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// One bad header condemns the whole response: status 200 with a header named "X Y" fails on the
// space, just as status 600 fails on the range.
bool response_is_sendable(const SchemeResponse& response) {
  return response.status >= 100 && response.status <= 599 &&
         std::all_of(response.headers.begin(), response.headers.end(), header_is_sendable);
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& answer) {
  SchemeResponse bad_request{400, {{"Content-Type", "text/plain"}}, {}};
  const SchemeResponse& response = response_is_sendable(answer) ? answer : bad_request;

  // g_bytes_new copies the body, so the stream stays valid after the response is gone. An empty
  // body gives a stream of length 0.
  GOwned<GBytes> bytes(g_bytes_new(response.body.data(), response.body.size()));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto reply = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        &response == &bad_request ? "Bad Request" : nullptr);

  GOwned<SoupMessageHeaders> headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : response.headers) {
    // The content type is a property of its own on WebKit's response, so it is set there as well
    // as among the headers. If the header is repeated, the last value stays in the property while
    // the list keeps both.
    if (equals_ignoring_ascii_case(name, "Content-Type"))
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Answers exactly once; an answer that never comes is turned into an error so no page hangs.
class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, std::shared_ptr<EventLoop> loop)
      : request_(GObjectRef<WebKitURISchemeRequest>::share(request)), loop_(std::move(loop)) {}
  // Runs once the last copy of the callback is gone. The task captures the request reference by
  // value, because this object no longer exists when a posted task runs.
  ~PendingRequest() {
    if (answered_) return;
    loop_->run_on_main([request = request_] {
      GOwned<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no answer"));
      webkit_uri_scheme_request_finish_error(request.get(), error.get());
    });
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void answer(SchemeResponse response) {
    // The exchange settles a race between threads: the first caller reads false and goes on, a
    // later one reads true and its response is dropped. It also keeps the destructor silent.
    if (answered_.exchange(true)) return;
    loop_->run_on_main(
        [request = request_, response = std::move(response)] { finish(request.get(), response); });
  }

 private:
  GObjectRef<WebKitURISchemeRequest> request_;
  std::shared_ptr<EventLoop> loop_;
  std::atomic<bool> answered_{false};
};

// A request without a body has no stream and gives an empty vector. A 40000-byte body arrives as
// 16384, 16384 and 7232 bytes.
std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  auto stream = GObjectRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  // WebKit hands the body over as an in-memory stream, so reading does not block.
  std::uint8_t chunk[16384];
  for (;;) {
    gssize got = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    // 0 is the end of the stream and -1 an error; both stop the loop, and the bytes read so far
    // are returned.
    if (got <= 0) break;
    body.insert(body.end(), chunk, chunk + got);
  }
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  SchemeRequest incoming;
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Name and value are copied into strings, and a repeated name stays as separate entries.
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<SchemeRequest*>(out)->headers.emplace_back(name, value);
        },
        &incoming);
  }
  incoming.body = read_body(request);
  incoming.webview_label = web_view_label(webkit_uri_scheme_request_get_web_view(request));

  // Shared so that all copies of the callback use one answered flag. If the handler returns
  // without keeping a copy, the last owner goes with this call and the page gets the error at once
  // or from the loop.
  auto pending = std::make_shared<PendingRequest>(request, binding->loop);
  binding->handler(incoming,
                   [pending](SchemeResponse response) { pending->answer(std::move(response)); });
}

}  // namespace

void register_uri_scheme(WebKitWebContext* context, const SchemeRegistration& registration,
                         std::shared_ptr<EventLoop> loop) {
  // The context keeps this pointer for later requests and frees it through the destroy callback,
  // so it must not be deleted here.
  auto* binding = new SchemeBinding{registration.handler, std::move(loop)};
  webkit_web_context_register_uri_scheme(
      context, registration.scheme.c_str(), on_scheme_request, binding,
      [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  if (registration.secure)
    webkit_security_manager_register_uri_scheme_as_secure(security, registration.scheme.c_str());
  if (registration.cors_enabled)
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                registration.scheme.c_str());
}

// The cast relies on set_web_view_label being what stores under this key. The result is a copy, so
// it survives a later relabelling.
std::string web_view_label(WebKitWebView* view) {
  if (!view) return {};
  const auto* label = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), kLabelKey));
  return label ? *label : std::string();
}

// Setting a label again frees the previous string; the last one is freed with the view.
void set_web_view_label(WebKitWebView* view, const std::string& label) {
  g_object_set_data_full(G_OBJECT(view), kLabelKey, new std::string(label),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
}

}  // namespace kelvo
