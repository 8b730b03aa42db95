#pragma once
// Everything the core asks of the operating system's window shell, in one place. A backend
// (src/platform/<name>/) implements it; the program links exactly one.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/scheme.h"
#include "platform/single_instance.h"
#include "platform/web_features.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "url/origin_set.h"

namespace kelvo {

// What a window is built from.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // the first page
  WindowGeometry geometry;
  bool decorations = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  Rgba background;
  std::optional<RgbaImage> icon;
  // The system window class other programs find the window by, where windows have one (Windows);
  // empty: the backend's own.
  std::wstring window_class;

  std::string user_agent;
  bool devtools = false;
  bool zoom_hotkeys = false;
  std::vector<InitScript> init_scripts;  // in this order
  // The native channel's name where the engine wants one (`window.webkit.messageHandlers.<name>`
  // on WebKitGTK); pages reach it through the bridge script. Empty: no channel.
  std::string script_message_channel;
  // The http(s) addresses the window shows at top level, as the core's navigation policy works
  // them out. An engine that cannot ask the delegate before a top-level request leaves (WebKitGTK)
  // stops requests to any other http(s) address and asks the delegate then; WebView2 asks first
  // anyway and needs none of it.
  OriginSet top_level_origins;
  // Downloads, permissions, notifications, closing, find bar, printing and context menu; null
  // leaves them to the engine's own defaults.
  std::shared_ptr<WebFeatures> web_features;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual EventLoop& loop() = 0;
  virtual Desktop& desktop() = 0;

  // Main thread, before any window exists. See single_instance.h.
  virtual InstanceClaimResult claim_single_instance(const std::string& app_id,
                                                    InstanceClaimMode mode,
                                                    SecondStartReceiver receiver) = 0;
  // Before the first window; schemes apply to every web view.
  virtual Result<void> register_scheme(SchemeRegistration registration) = 0;
  // Main thread. Builds the window and its web view and starts loading spec.url. The delegate
  // hears from the web view for as long as the window exists and must outlive it.
  virtual Result<std::shared_ptr<Window>> create_window(WindowSpec spec,
                                                        WebViewDelegate& delegate) = 0;
  // Any thread: the open window with that label, or null.
  virtual std::shared_ptr<Window> window(const std::string& label) const = 0;
};

// What the program gives its backend.
// What the user is told in a dialog of the backend's own, before any window: a title and a text
// (UTF-8), and a link shown after the text when there is one.
struct UserNotice {
  std::string title;
  std::string text;
  std::string link;
};

struct PlatformSettings {
  // Names the program's windows for the desktop (the application id of its desktop entry).
  std::string application_id;
  // What claim_single_instance uses besides the application id.
  InstanceChannel instance_channel;
  // The web view's profile (cookies, storage, cache) lives below it; empty when no folder is
  // known, and then no window can be built.
  std::filesystem::path profile_folder;
  std::string trusted_certificate_pem;  // trusted for trusted_host besides the system's store
  std::string trusted_host;
  // For an engine installed apart from the program: its runtime is missing, or its loader beside
  // the program is.
  UserNotice runtime_missing;
  UserNotice loader_missing;
};

// Implemented by the backend the program is linked with. Main thread. Fails when the window
// system cannot be reached.
Result<std::unique_ptr<Platform>> create_platform(PlatformSettings settings);

}  // namespace kelvo
