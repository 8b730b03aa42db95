#pragma once
// Code points of URL input: classes of ASCII code points and encoding back to UTF-8.

#include <string>
#include <string_view>

namespace kelvo {

// Marks the end of input in the parser's state machine; never a scalar value.
inline constexpr char32_t kEndOfInput = 0xFFFFFFFF;

std::string encode_utf8(std::u32string_view code_points);

inline bool is_ascii_alpha(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
inline char32_t to_ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

}  // namespace kelvo
