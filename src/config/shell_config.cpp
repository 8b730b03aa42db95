/*
 * Assembles the program's whole configuration from build values, compiled-in pages and icon
 * pixels, and constants kept here. Small helpers make the main window, the updater settings and
 * the icon, and build_shell_config joins them. It returns an error instead of a configuration when
 * the version text does not parse or the icon's pixel count is wrong.
 */
#include "config/shell_config.h"

#include <string_view>
#include <utility>

#include "config/build_values.h"
#include "config/window_icon_pixels.h"

namespace kelvo {
namespace {

constexpr std::string_view kProductName = "Kelvo Hub";
// On Linux the bridge answers at ipc://localhost, which "ipc:" already allows.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' ipc: http://ipc.localhost; style-src 'self'; script-src 'self'; "
    "img-src 'self' data:";
constexpr std::string_view kManifestPath = "/programm/latest.json";

WindowConfig main_window() {
  WindowConfig window;
  // Permission grants are matched against this label, so a new label needs matching grants or the
  // page's window calls are refused.
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.geometry.width = 1500;
  window.geometry.height = 950;
  window.geometry.min_width = 900;
  window.geometry.min_height = 560;
  window.geometry.center = true;
  window.decorations = false;
  window.resizable = window.maximizable = window.minimizable = window.closable = true;
  window.visible = true;
  window.focus = window.focusable = true;
  window.fullscreen = window.maximized = false;
  window.background_color = Rgba{0x3B, 0x4A, 0x2E, 0xFF};
  window.zoom_hotkeys_enabled = false;
  return window;
}

nlohmann::json updater_settings() {
  // Plain json objects sort their keys; that order is also the building order.
  nlohmann::json updater = nlohmann::json::object();
  // A list with a single address. The path brings its own leading slash, so the hub URL should end
  // without one.
  updater["endpoints"] =
      nlohmann::json::array({std::string(build_values::kHubUrl) + std::string(kManifestPath)});
  updater["pubkey"] = std::string(build_values::kUpdaterPubkey);
  updater["windows"] = nlohmann::json{{"installMode", "passive"}};
  return updater;
}

RgbaImage window_icon() {
  RgbaImage icon;
  icon.width = kWindowIconWidth;
  icon.height = kWindowIconHeight;
  // Copies by the array's own size, not by width and height, which is what gives the later size
  // check something to compare.
  icon.rgba.assign(kWindowIconRgba, kWindowIconRgba + kWindowIconRgbaSize);
  return icon;
}

}  // namespace

Result<ShellConfig> build_shell_config() {
  ShellConfig config;
  config.product_name = std::string(kProductName);
  config.version_text = std::string(build_values::kVersion);
  config.identifier = std::string(build_values::kAppId);

  config.windows.push_back(main_window());
  config.content_security_policy = std::string(kContentSecurityPolicy);
  // Only the address is kept, so the pages must outlive the configuration.
  config.pages = &embedded_pages();
  config.plugins.emplace("updater", updater_settings());

  // Parsed from the text stored above, which the error message also quotes; the value is moved out
  // only after the error check.
  auto version = SemVer::parse(config.version_text);
  if (!version) return Error("version " + config.version_text + ": " + version.error().text());
  config.version = std::move(version).value();

  config.window_icon = window_icon();
  // Four bytes per pixel: 16 by 16 needs 1024. Widening the first factor makes the whole product
  // std::size_t, so it is not computed in a narrower type.
  if (config.window_icon.rgba.size() !=
      std::size_t{config.window_icon.width} * config.window_icon.height * 4)
    return Error("window icon: pixel data does not match its size");

  config.hub_url = std::string(build_values::kHubUrl);
  config.bundle_type = std::string(build_values::kBundleType);
  config.extra_trusted_cert = std::string(build_values::kExtraTrustedCert);
  config.devtools_allowed = build_values::kDevtoolsAllowed;
  config.release_size_limit = build_values::kReleaseSizeLimit;
  return config;
}

}  // namespace kelvo
