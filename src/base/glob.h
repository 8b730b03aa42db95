#pragma once
// Shell-style glob matching of labels.

#include <string_view>

namespace kelvo {

// The whole text must match the pattern:
//   *        any run of characters, the empty one included
//   ?        exactly one character
//   [...]    one character of the set: single characters and ranges "a-z"; "[!...]" or
//            "[^...]" negates; a "]" right after the opening (or after "!"/"^") is a member;
//            a "-" first or last is a member; a range whose ends are reversed is empty
//   \c       the character c itself, outside and inside sets
// A "[" without a closing "]" is an ordinary character, as is a trailing "\".
// Characters are Unicode code points when pattern and text are both valid UTF-8, bytes
// otherwise, so "?" matches "ü" as one character.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kelvo
