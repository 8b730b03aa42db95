#pragma once
// The standard reason phrase of an HTTP status, for responses whose status line has none (HTTP/2).

#include <string_view>

namespace kelvo {

std::string_view status_reason(int status);

}  // namespace kelvo
