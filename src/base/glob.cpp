#include "base/glob.h"

#include <optional>
#include <string>

#include "base/utf8.h"

namespace kelvo {
namespace {

// One character of the text: a code point, or a byte when the input is not UTF-8.
using Units = std::u32string;

Units to_units(std::string_view bytes, bool as_utf8) {
  if (as_utf8) return decode_utf8_with_replacement(bytes);
  Units units;
  units.reserve(bytes.size());
  for (const char c : bytes) units += static_cast<char32_t>(static_cast<unsigned char>(c));
  return units;
}

struct SetMatch {
  bool matched = false;
  std::size_t end = 0;  // index just past the closing "]"
};

// Matches `c` against the set that starts at `open` (the "["). Returns nothing when the set has
// no closing "]", so the caller treats the "[" literally.
std::optional<SetMatch> match_set(const Units& pattern, std::size_t open, char32_t c) {
  std::size_t i = open + 1;
  bool negated = false;
  if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
    negated = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < pattern.size()) {
    if (pattern[i] == U']' && !first) {
      return SetMatch{matched != negated, i + 1};
    }
    first = false;

    char32_t low = pattern[i];
    if (low == U'\\' && i + 1 < pattern.size()) low = pattern[++i];
    ++i;

    char32_t high = low;
    // A "-" is a range only with an end after it that is not the closing "]".
    if (i + 1 < pattern.size() && pattern[i] == U'-' && pattern[i + 1] != U']') {
      std::size_t j = i + 1;
      if (pattern[j] == U'\\' && j + 1 < pattern.size()) ++j;
      high = pattern[j];
      i = j + 1;
    }
    if (low <= c && c <= high) matched = true;
  }
  return std::nullopt;
}

// Matches one pattern element at `p` against `c`; on success gives the index after the element.
std::optional<std::size_t> match_one(const Units& pattern, std::size_t p, char32_t c) {
  switch (pattern[p]) {
    case U'?':
      return p + 1;
    case U'[':
      if (auto set = match_set(pattern, p, c)) {
        return set->matched ? std::optional(set->end) : std::nullopt;
      }
      break;
    case U'\\':
      if (p + 1 < pattern.size()) {
        return pattern[p + 1] == c ? std::optional(p + 2) : std::nullopt;
      }
      break;
    default:
      break;
  }
  return pattern[p] == c ? std::optional(p + 1) : std::nullopt;
}

}  // namespace

bool glob_match(std::string_view pattern_text, std::string_view text_bytes) {
  const bool as_utf8 = is_valid_utf8(pattern_text) && is_valid_utf8(text_bytes);
  const Units pattern = to_units(pattern_text, as_utf8);
  const Units text = to_units(text_bytes, as_utf8);

  // Greedy matching with one backtrack point, the last "*": a later "*" can always absorb what
  // an earlier one would, so this is complete and runs in O(pattern * text).
  std::size_t p = 0;
  std::size_t t = 0;
  std::optional<std::size_t> star_p;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == U'*') {
      star_p = ++p;
      star_t = t;
      continue;
    }
    if (p < pattern.size()) {
      if (auto next = match_one(pattern, p, text[t])) {
        p = *next;
        ++t;
        continue;
      }
    }
    if (!star_p) return false;
    p = *star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

}  // namespace kelvo
