/*
 * Turns one URL component at a time into the form the URL parser would store, so that pattern text
 * and matched values can be compared byte for byte. Most functions run the parser from their
 * component's state on a throwaway record and read the component back; user names and passwords
 * are percent-encoded directly. They serve both whole dictionary values and the fixed pieces
 * between a pattern's wildcards, so an input may be only part of a component.
 */
#include "url/url_pattern_canonicalize.h"

#include "base/utf8.h"
#include "url/code_points.h"
#include "url/percent_encoding.h"
#include "url/url_parser.h"

namespace kelvo {

namespace {

// Works on code points and reports no failure: malformed UTF-8 turns into replacement characters,
// which are then encoded like other text.
std::string percent_encode_text(std::string_view value, PercentEncodeSet set) {
  std::string out;
  for (char32_t c : decode_utf8_with_replacement(value)) append_percent_encoded(out, c, set);
  return out;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return Error("Invalid protocol in URL pattern: " + std::string(value));
  return parsed->scheme();
}

Result<std::string> canonicalize_username(std::string_view value) {
  return percent_encode_text(value, PercentEncodeSet::kUserinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
  return percent_encode_text(value, PercentEncodeSet::kUserinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // A special scheme, so that domains get their ASCII form like the hosts of http(s) URLs.
  Url dummy = UrlParser::with_scheme("https");
  if (!UrlParser::parse_component(value, dummy, UrlParseState::kHostname)) {
    return Error("Invalid hostname in URL pattern: " + std::string(value));
  }
  return dummy.host();
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  // Checks characters only, since a piece cut off by a wildcard is not a whole address:
  // "[2001:DB8:" passes and becomes "[2001:db8:".
  for (char c : value) {
    if (!is_ascii_hex_digit(static_cast<unsigned char>(c)) && c != '[' && c != ']' && c != ':') {
      return Error("Invalid IPv6 hostname in URL pattern: " + std::string(value));
    }
    out.push_back(static_cast<char>(to_ascii_lower(static_cast<unsigned char>(c))));
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  // Given "https", the parser drops the default "443" and the result is empty; without a protocol
  // "443" stays, as an empty scheme has no default port.
  Url dummy = UrlParser::with_scheme(protocol.value_or(""));
  if (!UrlParser::parse_component(value, dummy, UrlParseState::kPort)) {
    return Error("Invalid port in URL pattern: " + std::string(value));
  }
  return dummy.port() ? std::to_string(*dummy.port()) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // A relative piece is parsed behind "/-" so that it cannot be taken for a dot segment.
  const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  Url dummy = UrlParser::with_scheme("");
  if (!UrlParser::parse_component(modified, dummy, UrlParseState::kPathStart)) {
    return Error("Invalid pathname in URL pattern: " + std::string(value));
  }
  std::string result = dummy.pathname();
  // The piece "b" was parsed as "/-b", so the two added characters are cut off again and "b"
  // remains.
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The record must already hold an opaque path, because parsing starts inside that state.
  Url dummy = UrlParser::with_opaque_path();
  if (!UrlParser::parse_component(value, dummy, UrlParseState::kOpaquePath)) {
    return Error("Invalid pathname in URL pattern: " + std::string(value));
  }
  return dummy.pathname();
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = UrlParser::with_scheme("");
  if (!UrlParser::parse_component(value, dummy, UrlParseState::kQuery)) {
    return Error("Invalid search in URL pattern: " + std::string(value));
  }
  return dummy.query().value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy = UrlParser::with_scheme("");
  if (!UrlParser::parse_component(value, dummy, UrlParseState::kFragment)) {
    return Error("Invalid hash in URL pattern: " + std::string(value));
  }
  return dummy.fragment().value_or(std::string());
}

}  // namespace kelvo
