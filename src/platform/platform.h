#pragma once
// Everything the core asks of the operating system's window shell, in one place.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/desktop.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"

namespace kelvo {

// What a window is built from. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // the first page
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  Rgba background;
  std::optional<RgbaImage> icon;

  std::string user_agent;
  bool devtools = false;
  bool zoom_hotkeys = false;
  std::vector<InitScript> init_scripts;
  // The native channel's name; empty: no channel.
  std::string script_message_channel;
  // What allow_navigation lets the main frame show over http(s): origins ("https://host:port")
  // and hosts (any scheme and port). Where the engine can, it stops a main-frame request to any
  // other http(s) address before the request is sent and puts the address to allow_navigation.
  std::vector<std::string> top_level_origins;
  std::vector<std::string> top_level_hosts;
  WebViewHandlers handlers;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual EventLoop& loop() = 0;
  virtual Desktop& desktop() = 0;

  // Before the first window; schemes apply to every web view.
  virtual Result<void> register_scheme(SchemeRegistration registration) = 0;
  // Main thread. Builds the window and its web view and starts loading spec.url.
  virtual Result<std::shared_ptr<Window>> create_window(WindowSpec spec) = 0;
};

}  // namespace kelvo
