#pragma once
// HTTP-style header lists, kept in the order they were sent or are to be sent, and looked up
// without regard to the case of their names.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

using Headers = std::vector<std::pair<std::string, std::string>>;

// ASCII letters compared without case; every other byte must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The first header of that name; null when absent.
const std::string* find_header(const Headers& headers, std::string_view name);

}  // namespace kelvo
