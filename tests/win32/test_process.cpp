/*
 * Starts helper programs and waits for their results without letting the windows of the test
 * thread freeze. Both waits, run_process() for a process to end and wait_for_content() for a file
 * to fill, call dispatch_messages() between checks and give up at a deadline fixed at their start.
 * TempFolder gives a test a folder of its own for such files.
 */
#include "test_process.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "updater/windows_installer_command.h"

namespace kelvo::test {
namespace {

// Empties the calling thread's queue and returns at once when nothing is left, unlike a GetMessage
// loop.
void dispatch_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

std::filesystem::path program_folder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

std::filesystem::path helper_program() {
  return program_folder() / L"kelvo_win32_helper.exe";
}
std::filesystem::path stand_in_program() {
  return program_folder() / L"kelvo_win32_stand_in.exe";
}

std::optional<ProcessRun> run_process(const std::filesystem::path& program,
                                      const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_directory,
                                      std::chrono::milliseconds timeout) {
  // The quoted program path comes first because the started program reads it as its argument 0.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  for (const auto& argument : arguments)
    command_line += L" " + to_wide(escape_windows_argument(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      working_directory.empty() ? nullptr : working_directory.c_str(), &startup,
                      &process))
    return std::nullopt;
  // Closing the handle does not end the thread; it is just not needed here.
  CloseHandle(process.hThread);

  std::optional<ProcessRun> run;
  const auto deadline = started + timeout;
  while (true) {
    // Worked out anew each round, so a stream of messages cannot stretch the timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const DWORD woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE,
                                                  static_cast<DWORD>(left.count()), QS_ALLINPUT);
    // With one handle, WAIT_OBJECT_0 means the process ended and WAIT_OBJECT_0 + 1 that messages
    // are waiting.
    if (woken == WAIT_OBJECT_0) {
      run.emplace();
      run->elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - started);
      GetExitCodeProcess(process.hProcess, &run->exit_code);
      break;
    }
    if (woken != WAIT_OBJECT_0 + 1) break;
    dispatch_messages();
  }
  // Reached without a run after a timeout or a failed wait; the caller sees an empty result, not
  // the 99.
  if (!run) TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hProcess);
  return run;
}

// A missing file reads as empty, which wait_for_content() relies on.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool wait_for_content(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Not only its existence: under Wine a freshly renamed file has been seen to read empty for a
  // moment, so the wait ends at the first read that gives something.
  while (read_file(path).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    dispatch_messages();
    Sleep(20);
  }
  return true;
}

// A final newline adds no empty last line; a '\r' stays, since the file is read as binary.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TempFolder::TempFolder() {
  const auto base = temp_dir();
  for (unsigned attempt = 0;; ++attempt) {
    path_ = base / (L"kelvo-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt));
    // False means the name exists already, so the next attempt number is tried; other errors
    // throw.
    if (std::filesystem::create_directory(path_)) return;
  }
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kelvo::test
