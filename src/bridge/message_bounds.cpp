/*
 * Measures a message's raw text against the size limit, then counts open brackets in a single loop
 * that itself uses no recursion.
 */
#include "bridge/message_bounds.h"

#include <string>

namespace kelvo {

Result<void> check_message_size(std::size_t bytes) {
  if (bytes > kMessageSizeLimit)
    return Error("message too large: " + std::to_string(bytes) + " bytes, more than " +
                 std::to_string(kMessageSizeLimit));
  return {};
}

Result<void> check_json_message(std::string_view text) {
  if (auto size = check_message_size(text.size()); !size.ok()) return size;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') {
        ++at;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The 64th open level passes and the 65th is refused.
      if (++depth > kMessageDepthLimit)
        return Error("message nested too deeply: more than " + std::to_string(kMessageDepthLimit) +
                     " levels");
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero, so stray closing brackets cannot wrap the unsigned counter.
      --depth;
    }
  }
  return {};
}

}  // namespace kelvo
