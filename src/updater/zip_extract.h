#pragma once
// Unpacks a ZIP archive held in memory into a folder. Entries that would land outside the folder
// (absolute names, "..", symbolic links) are refused, and no existing file is overwritten.

#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"

namespace kelvo {

Result<void> extract_zip(std::span<const std::uint8_t> archive,
                         const std::filesystem::path& folder);

}  // namespace kelvo
