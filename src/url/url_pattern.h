#pragma once
// URL patterns of the WHATWG URL Pattern standard, limited to fixed text and "*" wildcards:
// enough for permission tables such as "https://localhost:47443/*".

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern_component.h"

namespace kelvo {

// The dictionary form of a pattern or of an input to match; absent members are left out.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

enum class UrlPatternPart {
  kProtocol,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
};

class UrlPattern {
 public:
  // A pattern string such as "https://example.com/*"; a relative one needs `base_url`.
  // Named groups, regexp groups, "{...}" and modifiers are refused.
  static Result<UrlPattern> parse(std::string_view pattern,
                                  std::optional<std::string_view> base_url = std::nullopt);
  static Result<UrlPattern> parse(const UrlPatternInit& init);

  bool matches(const Url& url) const;
  // Matches a dictionary input; one that does not canonicalise matches nothing.
  bool matches(const UrlPatternInit& input) const;

  // The component's canonical pattern text, for example "/*" for the path of "https://a/*".
  std::string pattern_string(UrlPatternPart part) const;

 private:
  bool matches_components(const std::array<std::string, 8>& values) const;

  std::array<PatternComponent, 8> components_;
};

}  // namespace kelvo
