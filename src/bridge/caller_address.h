#pragma once
// Whether a calling address is one of the program's own pages or a remote one.

#include <string_view>

#include "config/permission_table.h"

namespace kelvo {

// An address that does not parse is remote with nothing to match, so every grant refuses it.
Caller classify_caller(std::string_view address);

}  // namespace kelvo
