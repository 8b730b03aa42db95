#pragma once
// The URL Standard's percent-encode sets, and percent-encoding.

#include <string>
#include <string_view>

namespace kelvo {

enum class PercentEncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
};

bool in_percent_encode_set(char32_t c, PercentEncodeSet set);

// Appends the code point's UTF-8 bytes, each as %XX when the code point is in the set.
void append_percent_encoded(std::string& out, char32_t c, PercentEncodeSet set);

// Percent-encodes the bytes of an already UTF-8 encoded string; bytes >= 0x80 are always encoded.
std::string percent_encode_bytes(std::string_view utf8, PercentEncodeSet set);

}  // namespace kelvo
