#pragma once
// Replaces a file's content in one step, so that a reader (or a crash) sees either the old
// content or the new, never a mix.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace kelvo {

// Read and written by this user only; and readable by everyone besides.
inline constexpr auto kOwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr auto kReadableByAll =
    kOwnerOnly | std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// Writes the bytes to a new file beside `file`, gives it `permissions` (on Windows it keeps its
// folder's), flushes it to the disk and moves it over `file`. After a failure `file` is as it
// was and nothing written stays.
Result<void> replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                          std::filesystem::perms permissions);
Result<void> replace_file(const std::filesystem::path& file, std::string_view text,
                          std::filesystem::perms permissions);

// The same, after creating the file's folder and its parents (settings the program keeps).
Result<void> replace_file_creating_folder(const std::filesystem::path& file, std::string_view text,
                                          std::filesystem::perms permissions);

}  // namespace kelvo
