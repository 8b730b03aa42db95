#pragma once
// Whether the installed program still runs, and getting it to end, so that an installer replaces
// its files only after it has ended. The program holds its single-instance lock while it runs, and
// Windows keeps a running program's file from being opened for writing.

#include <windows.h>

#include <string>

namespace kelvo::installer {

enum class ProgramState { Ended, Running };

// One look: Running while a process holds the mutex `lock_name` or while `program_file` cannot be
// opened for writing without sharing. A missing file counts as ended; any other failure to open it
// is left for the copy itself to report.
ProgramState program_state(const std::wstring& program_file, const std::wstring& lock_name);

// What an installer does with a program that still runs.
enum class Closing {
  Ask,        // ask it to close as its user would, then wait
  AskThenEnd  // the same, then end it when the wait is over
};

// Asks every running copy of `program_file` to close: WM_CLOSE to its main window, which takes the
// program's normal way out (the window's state is written, the page may ask about unsaved work).
// Then waits up to `timeout_ms`; with AskThenEnd a copy still running after that is ended.
ProgramState close_program(const std::wstring& program_file, const std::wstring& lock_name,
                           DWORD timeout_ms, Closing closing);

}  // namespace kelvo::installer
