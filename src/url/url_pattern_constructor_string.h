#pragma once
// Splits a URL pattern string into its components, as the URL Pattern standard's
// constructor string parser does; components the string leaves out stay absent.

#include <string_view>

#include "base/result.h"
#include "url/url_pattern.h"

namespace kelvo {

Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace kelvo
