#pragma once
// Hands requests of a registered scheme to the core and turns its answer into WebKit's response.

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/event_loop.h"
#include "platform/scheme.h"

namespace kelvo {

// Registers the scheme on the context and with its security manager.
void register_uri_scheme(WebKitWebContext* context, const SchemeRegistration& registration,
                         std::shared_ptr<EventLoop> loop);

// The label the window put on its web view, empty when there is none.
std::string web_view_label(WebKitWebView* view);
void set_web_view_label(WebKitWebView* view, const std::string& label);

}  // namespace kelvo
