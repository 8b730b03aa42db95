#pragma once
// What a web view reports to the core and asks of it.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

enum class PageLoadEvent { started, finished };

struct PageLoad {
  std::string webview_label;
  std::string url;
  PageLoadEvent event;
};

// A request of a scheme the shell answers itself.
struct SchemeRequest {
  std::string webview_label;  // empty when no web view can be named
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;
};

// Call exactly once, from any thread; the answer is delivered on the main thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
// Called on the main thread for each request of the scheme.
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

struct SchemeRegistration {
  std::string scheme;
  SchemeHandler handler;
  bool secure = true;        // counts as a secure context, like https
  bool cors_enabled = true;  // pages of other origins may fetch it under CORS
};

enum class ScriptFrames { top_frame, all_frames };

// Injected at document start, before the page's own scripts.
struct InitScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::top_frame;
};

// A failure of the main frame's load that the user would otherwise see as the engine's own error
// page. Loads refused by the navigation handler or cancelled are not reported.
struct LoadFailure {
  std::string webview_label;
  std::string url;
  std::string message;
};

struct WebViewHandlers {
  // The main frame's navigation, before its page replaces the current one; false refuses it.
  std::function<bool(const std::string& url)> allow_navigation;
  std::function<void(const PageLoad&)> on_page_load;
  std::function<void(const LoadFailure&)> on_load_failure;
  // A message a page posted on the native channel, with the URL of the main frame's page.
  std::function<void(const std::string& webview_label, const std::string& page_url,
                     const std::string& message)>
      on_script_message;
};

}  // namespace kelvo
