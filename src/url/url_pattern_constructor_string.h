#pragma once
// Splits a URL pattern string into its components, as the URL Pattern standard's
// constructor string parser does; components the string leaves out stay absent.

#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace kelvo {

Result<UrlPatternInit> parse_constructor_string(std::string_view input);

// True when one of the special schemes matches the protocol's pattern text.
Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern);

}  // namespace kelvo
