#pragma once
// JSON string literals for text handed to page scripts.

#include <string>
#include <string_view>

namespace kelvo {

// A double-quoted JSON string: '"' and '\' escaped, \b \t \n \f \r for those controls,
// \u00xx (lower-case hex) for the other C0 controls; everything else, "/", U+007F, U+2028,
// U+2029 and all non-ASCII characters included, is kept as UTF-8. Invalid UTF-8 sequences
// become U+FFFD so the result is always valid UTF-8 that a script engine accepts.
std::string encode_json_string(std::string_view utf8);

}  // namespace kelvo
