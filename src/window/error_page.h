#pragma once
// The local error page: the loading page's own document, told to show its error state and the
// retry button by the query "fehler". Its address and how it is recognised live only here.

#include <string>
#include <string_view>

#include "url/url.h"

namespace kelvo {

inline constexpr std::string_view kErrorPageQuery = "fehler";

// The error page's address at this system's local origin.
std::string error_page_url();

// A local page whose query is exactly "fehler"; the same query on another origin is not ours.
bool is_error_page(const Url& url);

}  // namespace kelvo
