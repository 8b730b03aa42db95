#pragma once
// Writing a small file whole: a crash or a full disk never leaves it truncated.

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Creates the folder and its parents, writes `text` to a new file beside the old one (mode 0644)
// and renames it over it.
Result<void> replace_file(const std::filesystem::path& file, std::string_view text);

}  // namespace kelvo
