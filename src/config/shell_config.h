#pragma once
// The compiled-in configuration record, built once at start and read-only afterwards.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "base/semver.h"
#include "config/embedded_pages.h"
#include "platform/window_geometry.h"

namespace kelvo {

// The one window the program has; every window command of the pages names it.
inline constexpr std::string_view kMainWindowLabel = "main";

// The configuration's window entry: what the window is built from and what the window commands
// of the pages report. It is not opened by itself; the main window's owner builds it.
struct WindowConfig {
  std::string label;
  std::string url;  // a page of the local origin
  std::string title;
  WindowGeometry geometry;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true;
  bool focus = true, focusable = true;
  bool fullscreen = false, maximized = false;
  Rgba background_color;
  bool zoom_hotkeys_enabled = false;
};

struct ShellConfig {
  // Identity
  std::string product_name;
  std::string version_text;
  std::string identifier;
  SemVer version;  // version_text, parsed

  std::vector<WindowConfig> windows;

  // Security
  std::string content_security_policy;

  // Pages of laden/, compressed, with their script hashes
  const EmbeddedPages* pages = nullptr;

  // Plugin settings; exactly one entry, "updater"
  std::map<std::string, nlohmann::json> plugins;

  RgbaImage window_icon;

  // Build-time values that are not part of the record on Windows but that every part reads here.
  std::string hub_url;
  std::string bundle_type;         // empty: none
  std::string extra_trusted_cert;  // PEM of the dev hub's certificate; empty in release builds
  bool devtools_allowed = false;
  std::uint64_t release_size_limit = 0;  // bytes; the largest release the updater downloads
};

// Builds the record; called once, on the 8 MiB context thread.
Result<ShellConfig> build_shell_config();

}  // namespace kelvo
