// The Linux window shell: GTK 3 windows with WebKitGTK 4.1 web views.
//
// A missing web-view runtime cannot happen on Linux: WebKitGTK is a package dependency of the
// program, and the executable does not start without its libraries. So there is no
// runtime-missing dialog here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <system_error>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_program_identity.h"
#include "platform/gtk/gtk_single_instance.h"
#include "platform/gtk/gtk_web_view.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/uri_scheme.h"
#include "platform/gtk/web_extension_folder.h"
#include "platform/gtk/web_extension_protocol.h"
#include "platform/main_thread.h"
#include "platform/platform.h"
#include "platform/window_registry.h"

namespace kelvo {
namespace {

// The address a stopped request is sent to instead: it fails, and the page stays as it was.
void fail_stopped_request(WebKitURISchemeRequest* request, gpointer) {
  GOwned<GError> error(
      g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "navigation handed over"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The extension's initialization data (extension_protocol::kInitType).
GVariant* extension_data(const WindowSpec& spec) {
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE("a(ssi)"));
  for (const Origin& origin : spec.top_level_origins.origins) {
    g_variant_builder_add(&origins, "(ssi)", origin.scheme.c_str(), origin.host.c_str(),
                          origin.port ? static_cast<gint32>(*origin.port) : -1);
  }
  GVariantBuilder hosts;
  g_variant_builder_init(&hosts, G_VARIANT_TYPE("as"));
  for (const std::string& host : spec.top_level_origins.hosts)
    g_variant_builder_add(&hosts, "s", host.c_str());
  return g_variant_new(extension_protocol::kInitType, spec.script_message_channel.c_str(), &origins,
                       &hosts);
}

// Opens addresses with the desktop's default handler (GIO), without waiting for it; with no
// handler for the scheme nothing is shown.
class GtkDesktop final : public Desktop {
 public:
  void open_externally(const std::string& url) override {
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
};

class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(PlatformSettings settings)
      : settings_(std::move(settings)), loop_(std::make_shared<GtkEventLoop>()) {}

  EventLoop& loop() override { return *loop_; }
  Desktop& desktop() override { return desktop_; }

  InstanceClaimResult claim_single_instance(const std::string& app_id, InstanceClaimMode mode,
                                            SecondStartReceiver receiver) override {
    assert_main_thread(*loop_);
    return claim_gtk_single_instance(app_id, mode, settings_.instance_channel, std::move(receiver));
  }

  Result<void> register_scheme(SchemeRegistration registration) override {
    return windows_.add_scheme(std::move(registration));
  }

  Result<std::shared_ptr<Window>> create_window(WindowSpec spec,
                                                WebViewDelegate& delegate) override {
    assert_main_thread(*loop_);
    if (auto ready = ensure_context(spec); !ready.ok()) return ready.error();
    auto web_view = std::make_unique<GtkWebView>(spec, context_.get(), delegate, desktop_,
                                                 windows_.scheme_names());
    std::shared_ptr<Window> window =
        GtkShellWindow::create(std::move(spec), std::move(web_view), loop_, desktop_);
    windows_.add(window);
    return window;
  }

  std::shared_ptr<Window> window(const std::string& label) const override {
    return windows_.find(label);
  }

 private:
  // The context is made with the first window, when the profile folders exist. Its web processes
  // keep that window's top-level addresses (the program has one window).
  Result<void> ensure_context(const WindowSpec& spec) {
    if (context_) return success();
    if (settings_.profile_folder.empty())
      return Error("no local data folder for the web view's profile (HOME unset?)");
    const auto data_dir = settings_.profile_folder / "webview";
    const auto cache_dir = settings_.profile_folder / "webview-cache";
    // The profile must persist; without its folders the web view would silently forget it.
    for (const auto& dir : {data_dir, cache_dir}) {
      std::error_code error;
      std::filesystem::create_directories(dir, error);
      if (error) return Error("cannot create " + dir.string() + ": " + error.message());
    }
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr));
    if (!manager) return Error("the web view's data manager could not be created");
    // Cookies are kept only in memory unless told where to persist them.
    std::string cookies = (data_dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    context_ = GObjectRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context_) return Error("the web view's context could not be created");

    windows_.fix_schemes();
    for (const auto& scheme : windows_.schemes())
      register_uri_scheme(context_.get(), scheme, loop_);
    add_web_extension(spec);

    if (!settings_.trusted_certificate_pem.empty()) {
      GError* failure = nullptr;
      auto certificate = GObjectRef<GTlsCertificate>::adopt(
          g_tls_certificate_new_from_pem(settings_.trusted_certificate_pem.c_str(), -1, &failure));
      GOwned<GError> error(failure);
      if (!certificate) {
        return Error("the trusted development certificate is unusable: " +
                     std::string(error ? error->message : "unreadable certificate"));
      }
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate.get(),
                                                        settings_.trusted_host.c_str());
    }
    return success();
  }

  // Without the extension (it could not be written), there is no native channel: pages reach the
  // program over the bridge endpoint only. Foreign addresses are still refused and handed over,
  // only at the response instead of before the request. It is installed for every window: the
  // channel does not depend on the origins kept, and with none given the extension stops no
  // request.
  void add_web_extension(const WindowSpec& spec) {
    namespace protocol = extension_protocol;
    webkit_web_context_register_uri_scheme(context_.get(), protocol::kStopScheme,
                                           fail_stopped_request, nullptr, nullptr);
    auto folder = install_web_extension(settings_.profile_folder);
    if (!folder.ok()) {
      g_warning("no web extension (%s): no native channel", folder.error().text().c_str());
      return;
    }
    webkit_web_context_set_web_extensions_directory(context_.get(), folder->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context_.get(),
                                                                   extension_data(spec));
  }

  PlatformSettings settings_;
  std::shared_ptr<GtkEventLoop> loop_;
  GtkDesktop desktop_;
  WindowRegistry windows_;
  GObjectRef<WebKitWebContext> context_;
};

}  // namespace

Result<std::unique_ptr<Platform>> create_platform(PlatformSettings settings) {
  if (!gtk_init_check(nullptr, nullptr)) return Error("no display could be opened");
  if (!settings.application_id.empty()) set_gtk_program_identity(settings.application_id);
  return std::unique_ptr<Platform>(new GtkPlatform(std::move(settings)));
}

}  // namespace kelvo
