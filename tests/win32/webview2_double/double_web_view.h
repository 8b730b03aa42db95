#pragma once
// The controller and the web view the environment creates on a parent window.

#include <memory>

#include "double_engine.h"

namespace kelvo::webview2::fake {

// A new web view with its controller on `parent`, kept by the engine for the test.
ComPtr<ICoreWebView2Controller> make_controller(HWND parent,
                                                ComPtr<ICoreWebView2Environment> environment);

// The browser process behind the web view ended: the web view is closed, as the engine closes
// it, and the program has to make a new one.
void end_browser_process(WebViewModel& model);

// The web view object, the sender of the model's events; null once it is gone (under
// Engine::mutex).
ComPtr<ICoreWebView2> sender_of(const WebViewModel& model);

}  // namespace kelvo::webview2::fake
