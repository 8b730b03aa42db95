#include "program_end.h"

namespace kelvo::installer {
namespace {

bool lock_is_held(const std::wstring& lock_name) {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, lock_name.c_str());
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

bool file_is_in_use(const std::wstring& program_file) {
  HANDLE file = CreateFileW(program_file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

ProgramState program_state(const std::wstring& program_file, const std::wstring& lock_name) {
  if (lock_is_held(lock_name) || file_is_in_use(program_file)) return ProgramState::Running;
  return ProgramState::Ended;
}

ProgramState wait_for_program_end(const std::wstring& program_file, const std::wstring& lock_name,
                                  DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (program_state(program_file, lock_name) == ProgramState::Running) {
    if (GetTickCount64() >= deadline) return ProgramState::Running;
    Sleep(100);
  }
  return ProgramState::Ended;
}

}  // namespace kelvo::installer
