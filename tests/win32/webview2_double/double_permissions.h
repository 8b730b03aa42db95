#pragma once
// A page's permission request: PermissionRequested with its arguments, and what the program
// decided, recorded once it has answered (through the deferral, if it took one).

#include <functional>
#include <memory>
#include <string>

#include "double_engine.h"

namespace kelvo::webview2::fake {

// PermissionRequested for content at `uri` asking for `kind` (COREWEBVIEW2_PERMISSION_KIND);
// `done` gets the record once the program has answered. The record is in the model from the
// start, unanswered until then; returns its id.
std::uint64_t raise_permission_requested(const std::shared_ptr<WebViewModel>& model,
                                         const std::string& uri, int kind, bool user_initiated,
                                         std::function<void(const PermissionRecord&)> done);

}  // namespace kelvo::webview2::fake
