#pragma once
// Where a download is saved: a name of its own in the download folder, never one that is there
// already, so a second download of the same name keeps the first file.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// The suggested name as one plain file name: no folder part, no control characters, not hidden
// and not longer than a file system takes; "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// "umsatz-mai.csv" numbered 1 is "umsatz-mai (1).csv"; "archiv.tar.gz" is "archiv (1).tar.gz".
std::string numbered_file_name(std::string_view name, unsigned number);

// Creates a new empty file in `folder` (made when missing) under the first free name of
// download_file_name(suggested), then its numbered forms. Created exclusively: a file that
// appears at the same moment is never taken over.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    std::string_view suggested);

}  // namespace kelvo
