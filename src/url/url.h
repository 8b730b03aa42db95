#pragma once
// A parser for the WHATWG URL Standard: parsing against an optional base, serialization,
// components and origins.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;                   // serialized host
  std::optional<std::uint16_t> port;  // null when the scheme's default

  // Opaque origins are never equal, not even to themselves.
  bool same_origin(const Origin& other) const;
  std::string serialize() const;  // "null" for an opaque origin
};

class Url {
 public:
  // The input is read as UTF-8; each ill-formed byte sequence counts as one U+FFFD, which
  // then is percent-encoded like any other code point (and refused in a domain).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const;           // full serialization
  const std::string& scheme() const;  // without ":"
  const std::string& username() const;
  const std::string& password() const;
  bool has_host() const;
  std::string host() const;                   // serialized host, empty when null
  std::optional<std::uint16_t> port() const;  // null when absent or the default
  std::string pathname() const;               // serialized path
  bool has_opaque_path() const;
  const std::optional<std::string>& query() const;     // without "?"
  const std::optional<std::string>& fragment() const;  // without "#"
  Origin origin() const;
  bool is_special() const;

 private:
  // Representation is the parser's own; only the public interface above is relied on.
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  friend class UrlParser;
  friend class UrlStateMachine;
};

std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace kelvo
