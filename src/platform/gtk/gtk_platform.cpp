#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/gtk/g_object_ref.h"
#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/top_level_guard_protocol.h"
#include "platform/gtk/uri_scheme.h"
#include "platform/gtk/web_extension_folder.h"

namespace kelvo {
namespace {

// The address a stopped request is sent to instead: it fails, and the page stays as it was.
void fail_stopped_request(WebKitURISchemeRequest* request, gpointer) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "navigation handed over");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

GVariant* strings(const std::vector<std::string>& texts) {
  std::vector<const gchar*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  return g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size()));
}

class GtkPlatform final : public Platform {
 public:
  explicit GtkPlatform(WebProfileSettings profile)
      : profile_(std::move(profile)), loop_(std::make_shared<GtkEventLoop>()) {}

  EventLoop& loop() override { return *loop_; }
  Desktop& desktop() override { return desktop_; }

  Result<void> register_scheme(SchemeRegistration registration) override {
    if (context_)
      return Error("scheme " + registration.scheme + " registered after the first window");
    schemes_.push_back(std::move(registration));
    return success();
  }

  Result<std::shared_ptr<Window>> create_window(WindowSpec spec) override {
    if (auto ready = ensure_context(spec); !ready.ok()) return ready.error();
    std::vector<std::string> scheme_names;
    for (const auto& scheme : schemes_) scheme_names.push_back(scheme.scheme);
    std::shared_ptr<Window> window =
        GtkShellWindow::create(std::move(spec), context_.get(), loop_, std::move(scheme_names));
    return window;
  }

 private:
  // The context is made with the first window, when the profile folders exist. Its web processes
  // keep that window's top-level addresses (the program has one window).
  Result<void> ensure_context(const WindowSpec& spec) {
    if (context_) return success();
    if (profile_.data_dir.empty() || profile_.cache_dir.empty())
      return Error("no local data folder for the web view's profile (HOME unset?)");
    // The profile must persist; without its folders the web view would silently forget it.
    for (const auto& dir : {profile_.data_dir, profile_.cache_dir}) {
      std::error_code error;
      std::filesystem::create_directories(dir, error);
      if (error) return Error("cannot create " + dir.string() + ": " + error.message());
    }
    std::string data = profile_.data_dir.string();
    std::string cache = profile_.cache_dir.string();
    auto manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    if (!manager) return Error("the web view's data manager could not be created");
    // Cookies are kept only in memory unless told where to persist them.
    std::string cookies = (profile_.data_dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    context_ = GObjectRef<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context_) return Error("the web view's context could not be created");

    for (const auto& scheme : schemes_) register_uri_scheme(context_.get(), scheme, loop_);
    add_top_level_guard(spec);

    if (!profile_.trusted_certificate_pem.empty()) {
      GError* error = nullptr;
      GTlsCertificate* certificate =
          g_tls_certificate_new_from_pem(profile_.trusted_certificate_pem.c_str(), -1, &error);
      if (!certificate) {
        std::string text = error ? error->message : "unreadable certificate";
        if (error) g_error_free(error);
        return Error("the trusted development certificate is unusable: " + text);
      }
      webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate,
                                                        profile_.trusted_host.c_str());
      g_object_unref(certificate);
    }
    return success();
  }

  // Without the extension (it could not be written), foreign addresses are still refused and
  // handed over, only at the response instead of before the request; frames, though, keep the
  // native channel. It is installed for every window: the frame guard does not depend on the
  // origins kept, and with none given the extension stops no request.
  void add_top_level_guard(const WindowSpec& spec) {
    namespace guard = top_level_guard;
    webkit_web_context_register_uri_scheme(context_.get(), guard::kStopScheme, fail_stopped_request,
                                           nullptr, nullptr);
    auto folder = install_web_extension(profile_.data_dir.parent_path());
    if (!folder.ok()) {
      g_warning("no web extension (%s): frames keep the native channel",
                folder.error().text().c_str());
      return;
    }
    webkit_web_context_set_web_extensions_directory(context_.get(), folder->c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_.get(),
        g_variant_new("(@as@as)", strings(spec.top_level_origins), strings(spec.top_level_hosts)));
  }

  WebProfileSettings profile_;
  std::shared_ptr<GtkEventLoop> loop_;
  GtkDesktop desktop_;
  std::vector<SchemeRegistration> schemes_;
  GObjectRef<WebKitWebContext> context_;
};

}  // namespace

Result<std::unique_ptr<Platform>> create_gtk_platform(WebProfileSettings profile) {
  if (!gtk_init_check(nullptr, nullptr)) return Error("no display could be opened");
  return std::unique_ptr<Platform>(new GtkPlatform(std::move(profile)));
}

}  // namespace kelvo
