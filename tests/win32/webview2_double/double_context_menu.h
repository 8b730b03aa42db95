#pragma once
// The engine's context menu: ContextMenuRequested with the entries the test names, and what is
// left of them once the program's handlers have returned.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "double_engine.h"

namespace kelvo::webview2::fake {

// `items`: each entry a name (a command) or {"name", "kind" ("command", "check_box", "radio",
// "separator", "submenu"), "children"}, an entry with children being a submenu. `target` is the
// target's kind (COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND) and `link_uri` its link, if any. `done`
// gets, once the event is answered (through the deferral if the program took one), the entries
// left, in the same form (submenus as {"name", "children"}), and whether the program marked the
// event handled.
void raise_context_menu_requested(const std::shared_ptr<WebViewModel>& model,
                                  const nlohmann::json& items, int target,
                                  const std::string& link_uri,
                                  std::function<void(nlohmann::json items, bool handled)> done);

}  // namespace kelvo::webview2::fake
