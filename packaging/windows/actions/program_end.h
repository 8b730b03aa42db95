#pragma once
// Whether the installed program still runs, so that an installer replaces its files only after it
// has ended. The program holds its single-instance lock while it runs, and Windows keeps a running
// program's file from being opened for writing.

#include <windows.h>

#include <string>

namespace kelvo::installer {

enum class ProgramState { Ended, Running };

// One look: Running while a process holds the mutex `lock_name` or while `program_file` cannot be
// opened for writing without sharing. A missing file counts as ended; any other failure to open it
// is left for the copy itself to report.
ProgramState program_state(const std::wstring& program_file, const std::wstring& lock_name);

// Looks every 100 ms until the program has ended or `timeout_ms` have passed.
ProgramState wait_for_program_end(const std::wstring& program_file, const std::wstring& lock_name,
                                  DWORD timeout_ms);

}  // namespace kelvo::installer
