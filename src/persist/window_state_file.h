#pragma once
// The window state file: a JSON object of window records by label, both ways.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "persist/window_state_entry.h"

namespace kelvo {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// The table in the file. Every record needs each of its ten members exactly once and of its
// type; unknown members are skipped. Anything else fails the whole text.
Result<WindowStateTable> parse_window_state(std::string_view text);

// Members in their fixed order, two spaces of indentation per level.
std::string format_window_state(const WindowStateTable& table);

// An absent, unreadable or invalid file reads as an empty table.
WindowStateTable read_window_state_file(const std::filesystem::path& file);

// Creates the folder and its parents, writes a new file beside the old one and renames it over
// it, so a crash or a full disk never leaves a truncated file behind.
Result<void> write_window_state_file(const std::filesystem::path& file,
                                     const WindowStateTable& table);

}  // namespace kelvo
