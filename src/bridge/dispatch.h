#pragma once
// Dispatch of a page's call, the same for both transports: invoke key, local or remote caller,
// permission, routing to a command module.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/command_module.h"
#include "bridge/invoke_call.h"
#include "bridge/wrong_key_log.h"
#include "config/permission_table.h"

namespace kelvo {

inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";

// Whether a calling address is one of the program's own pages or a remote one. An address that
// does not parse is remote with nothing to match, so every grant refuses it.
Caller classify_caller(std::string_view address);

class Dispatcher {
 public:
  // Calls with a wrong invoke key held at once for one web view. A page can make them without
  // end, and the engine keeps every request it has not answered (WebKitGTK: about 12 kB
  // each, whether or not the program still holds it). The ones beyond are let go at once: on
  // the native channel nothing changes, as no answer ever comes; the endpoint's request is ended
  // by the backend as unanswered, a failed fetch, which tells the page nothing it did not know.
  static constexpr std::size_t kHeldLimit = 64;

  // `errors` receives the lines for calls with a wrong invoke key (WrongKeyLog).
  Dispatcher(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
             WindowLookup find_window, std::ostream& errors, WrongKeyLog::Clock clock = {});

  void add_module(std::string name, CommandModule module);

  // Main thread. Answers through `respond` at most once; a call with a wrong invoke key is
  // never answered, and its responder is held until the page of its web view goes away (up to
  // kHeldLimit of them).
  void dispatch(InvokeCall call, InvokeResponder respond);
  // Main thread: the web view's page is gone; drops the calls held for it.
  void release_held(const std::string& webview_label);

  ChannelCache& channel_cache() { return cache_; }
  const std::string& invoke_key() const { return invoke_key_; }
  std::shared_ptr<Window> find_window(const std::string& label) const {
    return find_window_(label);
  }

 private:
  void route(const InvokeCall& call, InvokeResponder respond);
  void fetch_channel(const InvokeCall& call, InvokeResponder respond);

  std::string invoke_key_;
  std::shared_ptr<const PermissionTable> permissions_;
  WindowLookup find_window_;
  std::ostream& errors_;
  WrongKeyLog wrong_key_log_;
  std::map<std::string, CommandModule, std::less<>> modules_;
  ChannelCache cache_;
  std::vector<std::pair<std::string, InvokeResponder>> held_;
};

}  // namespace kelvo
