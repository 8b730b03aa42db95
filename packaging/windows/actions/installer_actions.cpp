// kelvo-installer-actions.dll: what both installers ask of Windows beyond copying files. The NSIS
// installer calls kelvo_wait_for_program_end through its System plug-in; the MSI package runs
// WaitForProgramEnd as a custom action before InstallValidate.

#include <windows.h>
// after windows.h, which they need
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "program_end.h"

namespace {

using kelvo::installer::ProgramState;
using kelvo::installer::wait_for_program_end;

std::wstring property(MSIHANDLE install, const wchar_t* name) {
  wchar_t probe[1] = L"";
  DWORD length = 0;
  const UINT asked = MsiGetPropertyW(install, name, probe, &length);
  if (asked != ERROR_MORE_DATA && asked != ERROR_SUCCESS) return {};
  std::wstring value(length + 1, L'\0');
  DWORD size = length + 1;
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

void show_error(MSIHANDLE install, const std::wstring& text) {
  const MSIHANDLE record = MsiCreateRecord(1);
  if (record == 0) return;
  MsiRecordSetStringW(record, 0, text.c_str());
  MsiProcessMessage(
      install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record);
  MsiCloseHandle(record);
}

}  // namespace

// 0 when the program has ended within timeout_ms, 1 when it still runs.
extern "C" __declspec(dllexport) int kelvo_wait_for_program_end(const wchar_t* program_file,
                                                                const wchar_t* lock_name,
                                                                unsigned timeout_ms) {
  return wait_for_program_end(program_file, lock_name, timeout_ms) == ProgramState::Ended ? 0 : 1;
}

// Reads INSTALLDIR and the package's KelvoProgramFile, KelvoLockName and KelvoWaitMilliseconds.
extern "C" __declspec(dllexport) UINT __stdcall WaitForProgramEnd(MSIHANDLE install) {
  const std::wstring program_file =
      property(install, L"INSTALLDIR") + property(install, L"KelvoProgramFile");
  const std::wstring lock_name = property(install, L"KelvoLockName");
  const std::wstring wait = property(install, L"KelvoWaitMilliseconds");
  const DWORD timeout_ms = wait.empty() ? 0 : wcstoul(wait.c_str(), nullptr, 10);
  if (wait_for_program_end(program_file, lock_name, timeout_ms) == ProgramState::Ended)
    return ERROR_SUCCESS;
  show_error(install, property(install, L"ProductName") +
                          L" läuft noch und wurde nicht beendet. Bitte " +
                          property(install, L"ProductName") +
                          L" schließen und die Installation noch einmal starten.");
  return ERROR_INSTALL_FAILURE;
}
