#pragma once
// Semantic versions (SemVer 2.0) with precedence and the normalized text form.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  static Result<SemVer> parse(std::string_view text);
  // Removes any number of leading "v" characters, then parses.
  static Result<SemVer> parse_lenient_v(std::string_view text);

  // major.minor.patch[-pre][+build]
  std::string to_string() const;
};

// Precedence: numbers, then pre-release rules, then build metadata as the final tie-break.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
// Equal in every part, build metadata included.
bool operator==(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }

std::string_view strip_leading_v(std::string_view text);

}  // namespace kelvo
