#pragma once
// The window's WebView2 web view: the engine's events turned into the delegate's calls, and the
// local origin and the bridge endpoint answered from its resource requests. The environment and
// the controller come asynchronously; until they are there, the latest navigation waits.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_interfaces.h"
#include "platform/win32/webview2/webview2_loader.h"
#include "platform/win32/win32_window.h"

namespace kelvo {

struct Win32WebViewParts {
  const webview2::Loader& loader;  // outlives the web view
  std::filesystem::path profile_folder;
  std::shared_ptr<EventLoop> loop;
  Desktop& desktop;
  WebViewDelegate& delegate;
  std::vector<SchemeRegistration> schemes;
};

// Builds the web view for `window` (main thread): creating the environment starts here, the
// rest follows on the main thread as the engine answers. Fails when the engine cannot be asked.
Result<void> attach_web_view(Win32Window& window, const WindowSpec& spec, Win32WebViewParts parts);

// The init script as WebView2 adds it: it reaches every frame, so a script meant for the top
// frame returns at once elsewhere.
std::string frame_guarded_script(const InitScript& script);

// The response headers as CreateWebResourceResponse takes them: "Name: value" lines joined by
// CR LF.
std::wstring joined_response_headers(const Headers& headers);

}  // namespace kelvo
