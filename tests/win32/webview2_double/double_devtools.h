#pragma once
// The DevTools protocol as the web view gives it to the program: methods called by name with
// their parameters as JSON, answered later on the UI thread, and receivers of the events of one
// name. In the recording mode the test answers and raises the events; in the Chromium mode they
// go to the browser on a session of the program's own and come from it.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "double_engine.h"

namespace kelvo::webview2::fake {

// CallDevToolsProtocolMethod: recorded, then answered one turn later (with the test's answer for
// that method, or "{}"), or by the browser.
HRESULT call_devtools_method(const std::shared_ptr<WebViewModel>& model, LPCWSTR method,
                             LPCWSTR params,
                             ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);

// GetDevToolsProtocolEventReceiver: a new receiver for the events named `name`.
HRESULT make_devtools_event_receiver(const std::shared_ptr<WebViewModel>& model, LPCWSTR name,
                                     ICoreWebView2DevToolsProtocolEventReceiver** receiver);

// The event `name` with its parameters (a JSON object): every handler of that name runs; how
// many did.
std::size_t raise_devtools_event(const std::shared_ptr<WebViewModel>& model,
                                 const std::string& name, const nlohmann::json& params);

// The handlers of every event name, handed over when the web view closes, to be released
// outside the engine's lock (under Engine::mutex).
using DevToolsHandlers = std::map<
    std::string,
    decltype(HandlerList<ICoreWebView2DevToolsProtocolEventReceivedEventHandler>().take())>;
DevToolsHandlers take_devtools_handlers(WebViewModel& model);

// The calls and receivers for the test's `state` (under Engine::mutex).
nlohmann::json devtools_calls_json(const WebViewModel& model);
nlohmann::json devtools_events_json(const WebViewModel& model);

}  // namespace kelvo::webview2::fake
