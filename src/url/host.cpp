/*
 * Turns the host part of a URL into its canonical text, or an error. parse_host picks the route: a
 * bracketed host is parsed as IPv6 and written back in compressed form, an opaque host is
 * percent-encoded, and others are percent-decoded and converted to an ASCII domain. If the last
 * label of that domain is a number, the whole must be an IPv4 address and comes out as four
 * decimal numbers. The forbidden code point check for domains runs on the converted text, so
 * characters hidden by percent-encoding or produced by mapping are caught as well.
 */
#include "url/host.h"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <vector>

#include "base/percent_decode.h"
#include "base/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"

namespace kelvo {

namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Fills pieces from the left and notes in compress where "::" stood; the pieces after it are moved
// to the right end afterwards. Reading through at() yields kEndOfInput past the end, so looking
// ahead needs no bounds check.
Result<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEndOfInput; };
  const Error invalid("Invalid IPv6 address");

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return invalid;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEndOfInput) {
    // Eight pieces are already filled or skipped, so more input would write past the array.
    if (piece_index == 8) return invalid;
    if (at(pointer) == ':') {
      if (compress) return invalid;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits are taken, so the value fits in 16 bits; a fifth digit fails the
    // separator check below.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      const char32_t c = at(pointer);
      const unsigned digit = is_ascii_digit(c) ? c - '0' : to_ascii_lower(c) - 'a' + 10;
      value = value * 16 + digit;
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return invalid;
      // The digits just read as hex belong to a decimal IPv4 number, so the pointer goes back to
      // reread them. The IPv4 address fills two pieces, hence the limit of index 6 for the first.
      pointer -= static_cast<std::size_t>(length);
      if (piece_index > 6) return invalid;
      int numbers_seen = 0;
      while (at(pointer) != kEndOfInput) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid;
          }
        }
        if (!is_ascii_digit(at(pointer))) return invalid;
        while (is_ascii_digit(at(pointer))) {
          const unsigned number = at(pointer) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A further digit after a leading zero: "01" is refused, while "0" alone is valid.
            return invalid;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return invalid;
          ++pointer;
        }
        // Two numbers share one piece, the first in the high byte: 192.168 gives 192 * 256 + 168 =
        // 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by more input, so "1:" is refused, while the second colon
      // of "1::" is taken up by the next round as the compression.
      if (at(pointer) == kEndOfInput) return invalid;
    } else if (at(pointer) != kEndOfInput) {
      return invalid;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Moves the pieces after the "::" to the end, last one first. For "::1" compress is 1 and
    // piece_index is 2, so one swap exchanges index 1 with index 7 and leaves zeros before it.
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<int> compress;
  // Starting at 1 means that a lone zero piece is not compressed, and the strict comparison below
  // keeps the first of equal runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After an earlier piece its own colon is already written, so one more completes the "::";
      // at index 0 both are needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    // Writes hex digits from the lowest up, without leading zeros; the test for an empty piece
    // makes zero come out as "0".
    for (unsigned v = address[i]; v != 0 || piece.empty(); v >>= 4)
      piece.insert(piece.begin(), kHex[v & 0xF]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out;
}

// Values beyond 2^32 are clamped: any of them fails the final range checks anyway.
constexpr std::uint64_t kIpv4Clamp = std::uint64_t{1} << 40;

// Reads decimal, hex after 0x and octal after a leading 0: "0x10" is 16 and "010" is 8. A bare
// "0x" has no digits left and gives 0, while an empty text or a digit outside the radix gives
// none.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kIpv4Clamp) value = kIpv4Clamp;
  }
  return value;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// One trailing dot is ignored. An all-digit label counts even when it is no valid number: "08" is
// bad octal, yet gives true here, so parse_ipv4 refuses the host instead of it passing as a
// domain.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
  const Error invalid("Invalid IPv4 address");
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return invalid;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid;
  }
  // The last number fills all the bytes the others leave. For 192.168.257 the limit is 1 << 16,
  // and 257 becomes the bytes 1 and 1, giving 192.168.1.1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

Result<std::string> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return Error("Forbidden code point in host");
    append_percent_encoded(out, c, PercentEncodeSet::kC0Control);
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Code points whose mapping differs between transitional and nontransitional processing.
bool has_deviation(std::string_view utf8) {
  for (std::string_view deviation : {"\u00DF", "\u1E9E", "\u03C2", "\u200C", "\u200D"}) {
    if (utf8.find(deviation) != std::string_view::npos) return true;
  }
  return false;
}

// libidn2 adds IDNA2008 label rules on top of UTS #46: its list of disallowed code points
// (symbols such as U+2603 are valid in UTS #46), the hyphen rules (the URL Standard turns
// CheckHyphens off) and the CONTEXTO rules (not part of UTS #46).
bool is_idna2008_only_rejection(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND ||
         rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE;
}

int idn2_to_ascii(const std::string& input, int flags, std::string& result) {
  char* output = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                reinterpret_cast<uint8_t**>(&output), flags);
  if (rc == IDN2_OK) result = output;
  idn2_free(output);
  return rc;
}

// Still stricter than the URL Standard asks, for non-ASCII domains only: libidn2 always checks
// hyphens in non-ASCII labels and the DNS length limits (63 per label, 255 in all).
Result<std::string> uts46_to_ascii(std::string_view utf8_domain) {
  const std::string input(utf8_domain);
  std::string result;
  int rc = idn2_to_ascii(input, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT, result);
  // A deviation such as the sharp s rules out the second attempt: the transitional mapping would
  // turn it into "ss" and so name another domain.
  if (is_idna2008_only_rejection(rc) && !has_deviation(input)) {
    // Without deviations both processings map alike, and the transitional one still refuses
    // what UTS #46 disallows while leaving out the IDNA2008 label rules.
    rc = idn2_to_ascii(input, IDN2_TRANSITIONAL | IDN2_NFC_INPUT, result);
  }
  if (rc != IDN2_OK) return Error(std::string("Invalid domain: ") + idn2_strerror(rc));
  return result;
}

}  // namespace

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

Result<std::string> domain_to_ascii(std::string_view utf8_domain) {
  std::string result;
  if (is_ascii(utf8_domain)) {
    // ASCII domains are only lower-cased: "xn--" labels are not decoded to be checked, as
    // browsers do (web-platform-tests: "Domain is ASCII, but a label is invalid IDNA").
    result.reserve(utf8_domain.size());
    for (char c : utf8_domain) {
      result.push_back(static_cast<char>(to_ascii_lower(static_cast<unsigned char>(c))));
    }
  } else {
    auto converted = uts46_to_ascii(utf8_domain);
    if (!converted) return converted;
    result = std::move(converted.value());
  }
  // Empty input takes the ASCII branch and is refused here.
  if (result.empty()) return Error("Empty domain");
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return Error("Forbidden code point in domain");
    }
  }
  return result;
}

Result<std::string> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Error("Unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return address.error();
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return Error("Empty host");
  // Decoding comes before the checks: "a%2Fb" becomes "a/b" and is refused for its slash. Bytes
  // that are not valid UTF-8 turn into replacement characters first.
  const std::string domain =
      encode_utf8(decode_utf8_with_replacement(percent_decode(encode_utf8(input))));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain;
  // Tested after conversion, so fullwidth digits, which map to ASCII ones, are recognised too. The
  // host 0x7f.1 comes out as 127.0.0.1.
  if (ends_in_a_number(*ascii_domain)) return parse_ipv4(*ascii_domain);
  return ascii_domain;
}

}  // namespace kelvo
