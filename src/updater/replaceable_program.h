#pragma once
// Whether this process could put a new program in place of its own file, asked before a
// download: a program in a system folder or on a read-only mount would otherwise download the
// whole release at every start only to fail at the end.

#include <filesystem>

#include "base/result.h"

namespace kelvo {

// The replacement writes a new file into the program's folder and renames it over the program,
// so the folder must take a new file, and a sticky folder must let this user rename over it.
// The failure names the file and the reason.
Result<void> check_program_replaceable(const std::filesystem::path& executable);

}  // namespace kelvo
