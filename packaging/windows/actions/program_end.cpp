/*
 * Tells whether a program is still running and brings it to an end, politely first and by force
 * only if the caller allows it. Running is judged from two signs, a named mutex and a program file
 * that cannot be opened for writing, and not from the process list. That list serves only to find
 * whom to ask or terminate, matching processes by the identity of their image file. close_program
 * goes from asking to waiting to terminating, and stops as soon as both signs are gone.
 */
#include "program_end.h"

#include <tlhelp32.h>

#include <string_view>
#include <vector>

#include "instance/main_window_class.h"

namespace kelvo::installer {
namespace {

// After a copy was ended: until Windows has let go of its lock and its file.
constexpr DWORD kAfterEndMilliseconds = 5000;

// Tests that the mutex exists, not who owns it: a named mutex lasts as long as some process has a
// handle to it. The probe's own handle is closed at once so that it does not prolong that life.
bool lock_is_held(const std::wstring& lock_name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, lock_name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

// Windows refuses write access to the file of a running image. OPEN_EXISTING keeps the probe from
// creating a file that is not there.
bool file_is_in_use(const std::wstring& program_file) {
  HANDLE file = CreateFileW(program_file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  const DWORD error = GetLastError();
  // Other errors do not count as use: with no file installed yet, ERROR_FILE_NOT_FOUND gives
  // false.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Closes its handle at the end of the scope. Failure is null for some Windows calls and
// INVALID_HANDLE_VALUE for others; both become null, so callers need one check. Copying is deleted
// because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE value) : value_(value == INVALID_HANDLE_VALUE ? nullptr : value) {}
  ~Handle() {
    if (value_ != nullptr) CloseHandle(value_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return value_; }

 private:
  HANDLE value_;
};

// The volume and index that name a file whatever path reaches it (short names, case, links).
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Asks for attributes only and shares everything, so it also works on the file of a running
// program. On false, `identity` is left as it was.
bool identify(const std::wstring& path, FileIdentity& identity) {
  Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (file.get() == nullptr || !GetFileInformationByHandle(file.get(), &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
              information.nFileIndexLow};
  return true;
}

// The processes running `program_file`, by their ids.
std::vector<DWORD> program_processes(const std::wstring& program_file) {
  std::vector<DWORD> found;
  FileIdentity program;
  if (!identify(program_file, program)) return found;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.get() == nullptr) return found;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (bool more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    // A process that may not be queried, or has ended since the snapshot, is skipped rather than
    // failing the search.
    if (process.get() == nullptr) continue;
    std::wstring image(32768, L'\0');
    // Goes in as the buffer's capacity and comes back as the characters written, without the
    // terminator; hence the resize below.
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(process.get(), 0, image.data(), &length)) continue;
    image.resize(length);
    FileIdentity identity;
    if (identify(image, identity) && identity == program) found.push_back(entry.th32ProcessID);
  }
  return found;
}

struct MainWindowSearch {
  const std::vector<DWORD>* processes;
  std::vector<HWND> windows;
};

// Returns TRUE on each path, since FALSE would stop EnumWindows and several copies may each have a
// main window.
BOOL CALLBACK collect_main_window(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<MainWindowSearch*>(context);
  wchar_t class_name[64] = L"";
  if (GetClassNameW(window, class_name, 64) == 0 ||
      std::wstring_view(class_name) != std::wstring_view(kMainWindowClass))
    return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  for (DWORD id : *search.processes)
    if (id == process) search.windows.push_back(window);
  return TRUE;
}

// Only the main window: the program's other top-level windows (the single-instance receiver)
// would be destroyed by the default WM_CLOSE without the program ending.
void ask_to_close(const std::vector<DWORD>& processes) {
  MainWindowSearch search{&processes, {}};
  EnumWindows(collect_main_window, reinterpret_cast<LPARAM>(&search));
  // Posting returns without waiting for the window to handle the message, so a hung program cannot
  // block the installer here.
  for (HWND window : search.windows) PostMessageW(window, WM_CLOSE, 0, 0);
}

// SYNCHRONIZE is requested for the wait, which is needed because TerminateProcess returns before
// the process is gone. Processes are handled one after another, so three stubborn ones could take
// 15 seconds.
void end_processes(const std::vector<DWORD>& processes) {
  for (DWORD id : processes) {
    Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process.get() == nullptr) continue;
    TerminateProcess(process.get(), ERROR_PROCESS_ABORTED);
    WaitForSingleObject(process.get(), kAfterEndMilliseconds);
  }
}

// Looks every 100 ms until the program has ended or `timeout_ms` have passed.
ProgramState wait_for_program_end(const std::wstring& program_file, const std::wstring& lock_name,
                                  DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // The state is read before the deadline, so a timeout of 0 still gets one look. With 250 ms the
  // looks come at about 0, 100, 200 and 300 ms, and the last one gives up.
  while (program_state(program_file, lock_name) == ProgramState::Running) {
    if (GetTickCount64() >= deadline) return ProgramState::Running;
    Sleep(100);
  }
  return ProgramState::Ended;
}

}  // namespace

// Either sign is enough: Ended means the mutex is gone and the file is no longer in use.
ProgramState program_state(const std::wstring& program_file, const std::wstring& lock_name) {
  if (lock_is_held(lock_name) || file_is_in_use(program_file)) return ProgramState::Running;
  return ProgramState::Ended;
}

ProgramState close_program(const std::wstring& program_file, const std::wstring& lock_name,
                           DWORD timeout_ms, Closing closing) {
  if (program_state(program_file, lock_name) == ProgramState::Ended) return ProgramState::Ended;
  ask_to_close(program_processes(program_file));
  if (wait_for_program_end(program_file, lock_name, timeout_ms) == ProgramState::Ended)
    return ProgramState::Ended;
  if (closing != Closing::AskThenEnd) return ProgramState::Running;
  // Listed afresh, because copies may have ended or started during the wait and Windows can reuse
  // the old ids.
  end_processes(program_processes(program_file));
  // The result comes from the two signs again, so a process that could not be terminated is still
  // reported as Running.
  return wait_for_program_end(program_file, lock_name, kAfterEndMilliseconds);
}

}  // namespace kelvo::installer
