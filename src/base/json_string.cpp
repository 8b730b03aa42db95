/*
 * Builds the quoted literal byte by byte, after replacing invalid sequences if the input is not
 * valid UTF-8.
 */
#include "base/json_string.h"

#include "base/utf8.h"

namespace kelvo {

std::string encode_json_string(std::string_view utf8) {
  const std::string text = is_valid_utf8(utf8) ? std::string(utf8) : utf8_with_replacement(utf8);
  static constexpr char kHex[] = "0123456789abcdef";

  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0f];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kelvo
