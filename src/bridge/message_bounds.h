#pragma once
// How large and how deeply nested a page's call may be, on either transport. Checked on the
// text before it is parsed: the JSON values are copied, compared and written out recursively,
// so a deep enough one would overflow the stack wherever it went first.

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Far above anything the program's commands take.
inline constexpr std::size_t kMessageSizeLimit = std::size_t{4} << 20;
inline constexpr std::size_t kMessageDepthLimit = 64;

// An error naming the bound the message crosses; nothing when it is within both.
Result<void> check_message_size(std::size_t bytes);
// The size, and the nesting of arrays and objects in JSON text (brackets inside strings do not
// count; the text need not be valid JSON, the parser judges that afterwards).
Result<void> check_json_message(std::string_view text);

}  // namespace kelvo
