/*
 * Parses version text into numbers and identifier lists, writes it back, and orders versions.
 * Parsing cuts the text at its separators first and checks the pieces afterwards; the first broken
 * rule ends it with an Error quoting the whole text. Ordering works on the parsed parts, from the
 * major number down to the build metadata, and gives equal only where operator== does.
 */
#include "base/semver.h"

#include <algorithm>
#include <limits>

namespace kelvo {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for empty text as well, so callers deal with emptiness themselves.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_digit);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  out.append(text);
  out.push_back('"');
  return out;
}

Result<std::uint64_t> parse_number(std::string_view part, std::string_view what,
                                   std::string_view text) {
  if (part.empty()) return Error("Version " + quoted(text) + " has an empty " + std::string(what));
  if (!all_digits(part)) {
    return Error("Version " + quoted(text) + " has a non-numeric " + std::string(what));
  }
  // A single "0" is a valid number; "01" is not.
  if (part.size() > 1 && part.front() == '0') {
    return Error("Version " + quoted(text) + " has a leading zero in its " + std::string(what));
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. The maximum is
    // 18446744073709551615: after 1844674407370955161 a digit 5 still fits, as (max - 5) / 10
    // equals that value, but for 6 the limit is one lower and the number is refused.
    if (value > (kMax - digit) / 10) {
      return Error("Version " + quoted(text) + " has a " + std::string(what) +
                   " that is too large");
    }
    value = value * 10 + digit;
  }
  return value;
}

// Splits dot-separated identifiers; numeric ones must not have leading zeros when `numeric_rules`.
Result<std::vector<std::string>> parse_identifiers(std::string_view part, bool numeric_rules,
                                                   std::string_view what, std::string_view text) {
  std::vector<std::string> identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // This catches an empty part, as in "1.2.3-", as well as "a..b" and a trailing dot. After a
    // trailing dot start equals the size, for which substr gives an empty view instead of
    // throwing.
    if (id.empty()) {
      return Error("Version " + quoted(text) + " has an empty " + std::string(what) +
                   " identifier");
    }
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return Error("Version " + quoted(text) + " has an invalid character in its " +
                   std::string(what));
    }
    // With the rules on, "01" is refused while "0" and "0a" pass, the latter because it is not all
    // digits.
    if (numeric_rules && id.size() > 1 && id.front() == '0' && all_digits(id)) {
      return Error("Version " + quoted(text) + " has a leading zero in a numeric " +
                   std::string(what) + " identifier");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

// Keeps the last digit, so "000" becomes "0" and not an empty text.
std::string_view without_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Numeric identifiers compare by value without converting (they may exceed 64 bits), and rank
// below alphanumeric ones, which compare in ASCII order. Build metadata may carry leading zeros;
// "01" and "1" are then ordered by text so the order stays total and agrees with ==.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = !a.empty() && all_digits(a);
  const bool b_numeric = !b.empty() && all_digits(b);
  if (a_numeric && b_numeric) {
    const std::string_view a_value = without_leading_zeros(a);
    const std::string_view b_value = without_leading_zeros(b);
    // Without leading zeros the longer number is the larger: "10" ranks above "9", which a text
    // comparison would get wrong. With equal lengths, text order is number order.
    if (a_value.size() != b_value.size()) return a_value.size() <=> b_value.size();
    if (auto order = a_value.compare(b_value) <=> 0; order != 0) return order;
    // Reached when the values are equal: "01" against "1" is decided by text, and "01" comes
    // first.
    return a.compare(b) <=> 0;
  }
  if (a_numeric) return std::strong_ordering::less;
  if (b_numeric) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared identifiers are equal the longer list ranks higher: "rc" comes before "rc.1",
  // and an empty list before any other.
  return a.size() <=> b.size();
}

void append_joined(std::string& out, const std::vector<std::string>& identifiers) {
  for (std::size_t i = 0; i < identifiers.size(); ++i) {
    if (i > 0) out += '.';
    out += identifiers[i];
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  if (text.empty()) return Error("Version text is empty");

  std::string_view rest = text;
  std::string_view build_part;
  bool has_build = false;
  // The "+" is cut off before looking for "-", because build metadata may contain hyphens: in
  // "1.2.3+a-b" there is no pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build_part = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    // The flag tells "1.2.3+", which is an error, from "1.2.3", which has no build metadata;
    // build_part is empty in both.
    has_build = true;
  }
  std::string_view pre_part;
  bool has_pre = false;
  // The first hyphen splits, so later ones stay in the pre-release: "1.2.3-x-y" gives "x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre_part = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
  }

  const auto first_dot = rest.find('.');
  const auto second_dot =
      first_dot == std::string_view::npos ? first_dot : rest.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos || rest.find('.', second_dot + 1) != rest.npos) {
    return Error("Version " + quoted(text) + " is not of the form major.minor.patch");
  }

  SemVer version;
  auto major = parse_number(rest.substr(0, first_dot), "major number", text);
  if (!major) return std::move(major).error();
  auto minor =
      parse_number(rest.substr(first_dot + 1, second_dot - first_dot - 1), "minor number", text);
  if (!minor) return std::move(minor).error();
  auto patch = parse_number(rest.substr(second_dot + 1), "patch number", text);
  if (!patch) return std::move(patch).error();
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;

  if (has_pre) {
    auto identifiers = parse_identifiers(pre_part, true, "pre-release", text);
    if (!identifiers) return std::move(identifiers).error();
    version.pre_release = std::move(identifiers).value();
  }
  if (has_build) {
    // Leading zeros are allowed here, so "1.2.3+007" keeps "007" as written.
    auto identifiers = parse_identifiers(build_part, false, "build metadata", text);
    if (!identifiers) return std::move(identifiers).error();
    version.build = std::move(identifiers).value();
  }
  return version;
}

Result<SemVer> SemVer::parse_lenient_v(std::string_view text) {
  return parse(strip_leading_v(text));
}

std::string SemVer::to_string() const {
  // The identifiers were stored as text, so a parsed version comes back as it was written, without
  // any "v" removed by parse_lenient_v().
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) {
    out += '-';
    append_joined(out, pre_release);
  }
  if (!build.empty()) {
    out += '+';
    append_joined(out, build);
  }
  return out;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above any of its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // Here both lists are empty or neither is, so an empty one can no longer rank below a
  // pre-release.
  if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
  // A version without build metadata ranks below the same one with it: "1.0.0" comes before
  // "1.0.0+1".
  return compare_identifiers(a.build, b.build);
}

bool operator==(const SemVer& a, const SemVer& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
         a.pre_release == b.pre_release && a.build == b.build;
}

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace kelvo
