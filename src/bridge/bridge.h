#pragma once
// The page bridge as the application sees it: the ipc scheme, the native channel and the
// script of every window, over one dispatcher with the program's command modules.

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
  // Fails when the permission table cannot be built from the configuration.
  static Result<std::shared_ptr<Bridge>> create(std::shared_ptr<const ShellConfig> config,
                                                std::string invoke_key,
                                                Dispatcher::FindWindow find_window,
                                                std::ostream& errors);

  SchemeRegistration ipc_scheme();
  // Gives the window the bridge script, the native channel, and the release of calls held
  // for a page that goes away.
  void attach(WindowSpec& spec);

  // Main thread: a message from the native channel.
  void handle_message(const std::string& webview_label, const std::string& page_url,
                      const std::string& message);

  // The store's commands; until this is called each of them answers "not found".
  void set_window_state_store(std::shared_ptr<WindowStateStore> store);

  Dispatcher& dispatcher() { return dispatcher_; }

 private:
  Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
         Dispatcher::FindWindow find_window, std::ostream& errors);

  std::string invoke_key_;
  Dispatcher::FindWindow find_window_;
  Dispatcher dispatcher_;
};

}  // namespace kelvo
