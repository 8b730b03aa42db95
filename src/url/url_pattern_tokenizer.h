#pragma once
// The URL Pattern tokenizer: splits a pattern string into the tokens its parsers work on.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

enum class PatternTokenType {
  kOpen,    // "{"
  kClose,   // "}"
  kRegexp,  // "(...)"
  kName,    // ":name"
  kChar,
  kEscapedChar,    // "\x"
  kOtherModifier,  // "?" or "+"
  kAsterisk,
  kEnd,
  kInvalidChar,  // only under the lenient policy
};

struct PatternToken {
  PatternTokenType type;
  std::size_t index;     // code point index in the input
  std::u32string value;  // the character, the name or the regexp body
};

enum class TokenizePolicy { kStrict, kLenient };

Result<std::vector<PatternToken>> tokenize_pattern(std::u32string_view input,
                                                   TokenizePolicy policy);

}  // namespace kelvo
