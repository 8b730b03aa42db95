#pragma once
// The script every top-level document of a window gets before its own scripts: the bridge object,
// the transport with the invoke key in its closure, the path data and the drag-region handler.

#include <string>
#include <string_view>

namespace kelvo {

std::string bridge_script(std::string_view invoke_key, std::string_view window_label);

}  // namespace kelvo
