#pragma once
// The page bridge as the program sees it: the endpoint pages call, the native channel and the
// script every top-level document gets, over one dispatcher with the program's command modules.

#include <memory>
#include <ostream>
#include <string>

#include "bridge/dispatch.h"
#include "config/shell_config.h"
#include "persist/window_state_store.h"
#include "platform/platform.h"

namespace kelvo {

class Bridge : public std::enable_shared_from_this<Bridge> {
 public:
  // Makes the process's invoke key. Fails when the permission table cannot be built from the
  // configuration. `windows` finds the window a call comes from or names; `errors` receives the
  // lines of calls with a wrong invoke key. Without a store its commands answer "not found".
  static Result<std::shared_ptr<Bridge>> create(std::shared_ptr<const ShellConfig> config,
                                                std::shared_ptr<WindowStateStore> window_state,
                                                WindowLookup windows, std::ostream& errors);

  // The endpoint, for the platform to answer.
  SchemeRegistration ipc_scheme();
  // For every top-level document of the window, before any other script: the bridge object,
  // with the invoke key in the transport's closure only.
  InitScript script(const std::string& window_label) const;

  // Main thread: a message from the native channel, with the address of the document that sent
  // it. The answer is run as a script in that window.
  void handle_message(const std::string& webview_label, const std::string& sender_url,
                      const std::string& message);
  // Main thread: the web view's page is going away; calls held for it are dropped.
  void page_gone(const std::string& webview_label);

 private:
  Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
         WindowLookup windows, std::ostream& errors);

  Dispatcher dispatcher_;
};

}  // namespace kelvo
