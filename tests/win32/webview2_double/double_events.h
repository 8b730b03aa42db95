#pragma once
// The events the double raises, each on the UI thread and from its message queue (callers post
// these), as the engine does: the program's handlers run, then what they decided is recorded.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "double_engine.h"

namespace kelvo::webview2::fake {

// NavigationStarting for a navigation the program or a page began, or for a redirect of
// navigation `redirect_of` (which keeps its id). A cancelled navigation completes later with
// OPERATION_CANCELED; an allowed one stays pending until it completes. In the recording mode an
// allowed one also ends any navigation still pending before it and fetches its document through
// WebResourceRequested when a filter takes it; in the Chromium mode the browser does both.
// Returns the navigation's record as decided.
NavigationRecord raise_navigation_starting(const std::shared_ptr<WebViewModel>& model,
                                           const std::string& uri, const std::string& by,
                                           bool user_initiated, std::uint64_t redirect_of = 0);

// What the program answered for a navigation's document (under no lock).
void record_document_response(WebViewModel& model, std::uint64_t navigation,
                              const std::optional<ResponseRecord>& response);

// NavigationCompleted for a pending navigation; false when it is not pending.
bool raise_navigation_completed(const std::shared_ptr<WebViewModel>& model, std::uint64_t id,
                                bool success, int web_error_status, int http_status_code);

// WebMessageReceived, unless the page's channel is switched off; `text` is set for a message
// posted as a string. Returns whether it was raised.
bool raise_web_message(const std::shared_ptr<WebViewModel>& model, const std::string& source,
                       const std::string& json, const std::optional<std::string>& text);

struct ResourceRequestSpec {
  std::string uri;
  std::string method = "GET";
  Headers headers;
  Bytes body;
  int context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
};

// Whether a filter of the web view takes the request (under Engine::mutex).
bool filter_takes(const WebViewModel& model, const std::string& uri, int context);

// WebResourceRequested; `done` runs once the program has answered, at once or later through
// the deferral, with the record of the answer (no response: the program set none).
void raise_web_resource_requested(const std::shared_ptr<WebViewModel>& model,
                                  ResourceRequestSpec spec,
                                  std::function<void(const ResourceRecord&)> done);

// NewWindowRequested; `done` gets what the program decided.
void raise_new_window_requested(const std::shared_ptr<WebViewModel>& model, const std::string& uri,
                                bool user_initiated,
                                std::function<void(const NewWindowRecord&)> done);

struct DialogSpec {
  std::string uri;
  int kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  std::string message;
  std::string default_text;
};

// A page's dialog: shown by the engine while its own dialogs are on (answered later through
// answer_dialog), else ScriptDialogOpening for the program. `done` gets the answer: accepted,
// and the prompt's text.
void raise_script_dialog(const std::shared_ptr<WebViewModel>& model, DialogSpec spec,
                         std::function<void(bool accept, const std::string& text)> done);

// The user's answer to the engine's own dialog `id` (0: the newest open one); false when no such
// dialog is open.
bool answer_dialog(const std::shared_ptr<WebViewModel>& model, std::uint64_t id, bool accept,
                   const std::string& text);

// ProcessFailed of `kind` and `reason` (COREWEBVIEW2_PROCESS_FAILED_KIND / _REASON); returns
// how many handlers it reached.
std::size_t raise_process_failed(const std::shared_ptr<WebViewModel>& model, int kind, int reason,
                                 int exit_code);

// The response object the environment creates for the program.
HRESULT make_response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                      ICoreWebView2WebResourceResponse** out);

}  // namespace kelvo::webview2::fake
