#pragma once
// The web-process extension is compiled into the program, which stays one file (an update
// replaces just that file); WebKit loads extensions from a folder, so it is written out first.

#include <filesystem>

#include "base/result.h"

namespace kelvo {

// Writes the extension into a folder below `parent` named after its content, unless it is
// there already, and returns that folder. Folders of other builds of the extension below
// `parent` are removed.
Result<std::filesystem::path> install_web_extension(const std::filesystem::path& parent);

}  // namespace kelvo
