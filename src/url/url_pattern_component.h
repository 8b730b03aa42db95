#pragma once
// One component of a URL pattern (protocol, hostname, pathname, ...): fixed text and full
// wildcards ("*", "(.*)", also inside "{...}" without a modifier), compiled from the component's
// pattern text.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo {

struct PatternComponentOptions {
  char32_t prefix = 0;  // the code point a wildcard may take as its prefix ("/" for paths)
};

inline constexpr PatternComponentOptions kDefaultComponentOptions{};
inline constexpr PatternComponentOptions kHostnameComponentOptions{};
inline constexpr PatternComponentOptions kPathnameComponentOptions{U'/'};

using ComponentEncoder = std::function<Result<std::string>(std::string_view)>;

class PatternComponent {
 public:
  // Refuses named groups, other regexp groups, nested groups and modifiers.
  static Result<PatternComponent> compile(std::string_view pattern, const ComponentEncoder& encode,
                                          PatternComponentOptions options);

  bool matches(std::string_view input) const;
  // The canonical pattern text, as the standard's generator writes it.
  std::string pattern_string() const;

  struct Part {
    bool wildcard = false;
    std::string value;   // fixed text
    std::string prefix;  // text a wildcard's group holds before it
    std::string suffix;  // and after it
  };

 private:
  std::vector<Part> parts_;
  PatternComponentOptions options_;
};

// True when one of the special schemes (http, https, ws, wss, ftp, file) matches.
bool matches_special_scheme(const PatternComponent& protocol);

}  // namespace kelvo
