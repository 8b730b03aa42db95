#pragma once
// Replaces a file's content in one step, so that a reader (or a crash) sees either the old
// content or the new, never a mix.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Writes the bytes to a new file beside `file`, gives it `mode`, syncs it, renames it over
// `file` and syncs the folder. After a failure `file` is as it was and nothing written stays.
Result<void> replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                          mode_t mode);
Result<void> replace_file(const std::filesystem::path& file, std::string_view text, mode_t mode);

// The same, after creating the file's folder and its parents (settings the program keeps).
Result<void> replace_file_creating_folder(const std::filesystem::path& file, std::string_view text,
                                          mode_t mode);

// A path's last error as "<what> <path>: <strerror(errno)>".
std::string file_error(std::string_view what, const std::filesystem::path& path);

}  // namespace kelvo
