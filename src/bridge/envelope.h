#pragma once
// The JSON envelope a page posts on the native message channel.

#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/invoke_call.h"

namespace kelvo {

// The call the envelope carries; the caller's address and web view come from the channel.
Result<InvokeCall> parse_envelope(std::string_view text, const std::string& page_url,
                                  const std::string& webview_label);

}  // namespace kelvo
