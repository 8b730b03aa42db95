#pragma once
// UTF-8 checks and lossy decoding of byte strings that should be UTF-8.

#include <string>
#include <string_view>

namespace kelvo {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by one U+FFFD
// (the WHATWG Encoding standard's decoder, so browsers show the same text).
std::string utf8_with_replacement(std::string_view bytes);

// The same decoding, as code points.
std::u32string decode_utf8_with_replacement(std::string_view bytes);

// Appends the UTF-8 form of a scalar value; anything else (surrogates, above U+10FFFF) is
// appended as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace kelvo
