// The floor the program is measured against: one GTK window with one web view that shows the
// same compiled-in loading page from a custom scheme and, once it has loaded, goes to the hub.
// No bridge, no title bar script, no services, no start-up sequence.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "base/stack_thread.h"
#include "config/shell_config.h"
#include "pages/serve_page_request.h"

namespace {

// Lives on main's stack and is handed to both callbacks as a raw pointer. That holds because
// gtk_main runs inside main, so the callbacks fire while it still exists.
struct Reference {
  kelvo::ShellConfig config;
  // Set at the first finished load. Without it the hub's own finished load would start the hub
  // again, and so on without end.
  bool went_to_hub = false;
};

// Answers one request for the custom scheme: servePageRequest turns the URI into status, headers
// and body, which are then repacked as a WebKit response.
void serve_local_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* reference = static_cast<const Reference*>(data);
  kelvo::SchemeResponse page =
      kelvo::servePageRequest(reference->config, webkit_uri_scheme_request_get_uri(request));
  // g_bytes_new copies the body, so the stream stays readable after `page` is destroyed on return.
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference to the bytes, as the response later does to the stream;
  // each local reference is dropped once handed on.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) {
    // WebKit takes the MIME type from the response object, so this header is set there as well as
    // in the list. The comparison is case-sensitive.
    if (name == "Content-Type")
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // Takes ownership of `headers`, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* reference = static_cast<Reference*>(data);
  // Started, redirected and committed events are passed over. WebKit also reports a finish after a
  // failed load, so the hub is opened in that case too.
  if (event != WEBKIT_LOAD_FINISHED || reference->went_to_hub) return;
  reference->went_to_hub = true;
  webkit_web_view_load_uri(view, reference->config.hub_url.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);

  // The same record as the program's, built the same way, so page bytes and policy are equal.
  auto task = kelvo::start_stack_task(kelvo::kContextThreadStackBytes, kelvo::build_shell_config);
  if (!task) {
    std::fprintf(stderr, "reference shell: no thread for the configuration\n");
    return 1;
  }
  auto config = task->join();
  // An empty window list has to stop here, because front() below needs an element.
  if (!config || config->windows.empty()) {
    std::fprintf(stderr, "reference shell: no configuration\n");
    return 1;
  }
  Reference reference{std::move(config).value()};
  // Refers into reference.config, so the window list must not change while `entry` is in use.
  const kelvo::WindowConfig& entry = reference.config.windows.front();

  WebKitWebContext* context = webkit_web_context_new();
  // Registered before the first load, which uses this scheme. There is no destroy notifier, since
  // `reference` is not on the heap.
  webkit_web_context_register_uri_scheme(context, "app", serve_local_page, &reference, nullptr);
  // The dev hub's certificate is trusted for the hub's host, as the program does.
  GUri* hub = g_uri_parse(reference.config.hub_url.c_str(), G_URI_FLAGS_NONE, nullptr);
  // g_uri_parse gives null for an unparsable address; the exception is then left out and start-up
  // goes on.
  if (hub && !reference.config.extra_trusted_cert.empty()) {
    if (GTlsCertificate* certificate = g_tls_certificate_new_from_pem(
            reference.config.extra_trusted_cert.c_str(), -1, nullptr)) {
      // The host string belongs to `hub`, which is therefore released only afterwards.
      webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(hub));
      g_object_unref(certificate);
    }
  }
  if (hub) g_uri_unref(hub);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), entry.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(entry.geometry.width),
                              static_cast<int>(entry.geometry.height));
  gtk_window_set_decorated(GTK_WINDOW(window), entry.decorations);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  // Channels of 0 to 255 become 0.0 to 1.0: 51 / 255.0 is 0.2. The floating-point divisor prevents
  // integer division.
  const GdkRGBA background{entry.background_color.r / 255.0, entry.background_color.g / 255.0,
                           entry.background_color.b / 255.0, entry.background_color.a / 255.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  // Connected before the load starts, so the finish that leads to the hub cannot be missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &reference);
  gtk_container_add(GTK_CONTAINER(window), view);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
