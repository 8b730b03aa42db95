#pragma once
// Addresses the program answers itself: the local pages and the bridge endpoint. WebKitGTK
// reaches them under a scheme of their own ("app://localhost/…"); WebView2 over http under the
// scheme's name with ".localhost" ("http://app.localhost/…") through its resource-requested
// event. The registration names both, and each backend takes the form its engine uses.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/headers.h"

namespace kelvo {

struct SchemeRequest {
  std::string webview_label;  // the web view that asked; empty when none can be named
  std::string url;
  std::string method;
  Headers headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;  // in sending order
  std::vector<std::uint8_t> body;
};

// Call exactly once, at once or later, from any thread; the backend delivers the answer to the
// engine on the main thread (WebView2: completes the event's deferral there).
using SchemeResponder = std::function<void(SchemeResponse)>;
// Called on the main thread for each request.
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

struct SchemeRegistration {
  std::string scheme;  // "app", "ipc"
  std::string
      origin;  // where pages reach it on this system: "app://localhost", "http://app.localhost"
  SchemeHandler handler;
  bool secure = true;        // counts as a secure context, like https
  bool cors_enabled = true;  // pages of other origins may fetch it under CORS
};

}  // namespace kelvo
