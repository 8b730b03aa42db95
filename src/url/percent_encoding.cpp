/*
 * Decides which code points must be escaped and writes them as %XX. Both encoders ask
 * in_percent_encode_set and pass what must be escaped to append_escaped_byte, one byte at a time.
 * append_percent_encoded first turns a code point into UTF-8, while percent_encode_bytes takes
 * bytes that are UTF-8 already.
 */
#include "url/percent_encoding.h"

#include "base/utf8.h"

namespace kelvo {

namespace {

void append_escaped_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

}  // namespace

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
  // Settles controls, DEL and non-ASCII for every set, so the cases below list printable ASCII
  // only and the cast to char in append_percent_encoded loses nothing.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case PercentEncodeSet::kC0Control:
      return false;
    case PercentEncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::kComponent:
      // Only this set has '%'; under the others an existing "%41" passes through unchanged. From
      // here the sets nest by falling through, so the case order matters: '?' in kUserinfo is
      // caught by the kPath line.
      if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
      [[fallthrough]];
    case PercentEncodeSet::kUserinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
          c == ']' || c == '^' || c == '|') {
        return true;
      }
      [[fallthrough]];
    case PercentEncodeSet::kPath:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      [[fallthrough]];
    case PercentEncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case PercentEncodeSet::kSpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
  }
  return true;
}

void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set) {
  if (!in_percent_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (char b : bytes) append_escaped_byte(out, static_cast<unsigned char>(b));
}

std::string percent_encode_bytes(std::string_view utf8, PercentEncodeSet set) {
  std::string out;
  out.reserve(utf8.size());
  for (char b : utf8) {
    const auto byte = static_cast<unsigned char>(b);
    if (in_percent_encode_set(byte, set)) {
      append_escaped_byte(out, byte);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace kelvo
