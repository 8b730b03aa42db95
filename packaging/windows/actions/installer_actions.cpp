// kelvo-installer-actions.dll: what both installers ask of Windows beyond copying files. The NSIS
// installer calls the kelvo_* functions through its System plug-in; the MSI package runs the
// others as custom actions: CheckWebView2Runtime first, CloseProgram before InstallValidate, and
// RemoveUserData at the end of a removal that asks for it.

#include <windows.h>
// after windows.h, which they need
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "base/semver.h"
#include "program_end.h"
#include "user_data.h"
#include "webview2_runtime.h"

namespace {

using kelvo::installer::close_program;
using kelvo::installer::Closing;
using kelvo::installer::install_webview2_runtime;
using kelvo::installer::ProgramState;
using kelvo::installer::remove_user_data;
using kelvo::installer::webview2_runtime_installed;

// The bootstrapper may download the runtime first.
constexpr DWORD kBootstrapperMilliseconds = 10 * 60 * 1000;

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

// The package's binary `name` written to a new file in the temporary folder; empty when the
// package has none or it cannot be written.
std::wstring binary_to_temp_file(MSIHANDLE install, const wchar_t* name, const wchar_t* file_name) {
  const MSIHANDLE database = MsiGetActiveDatabase(install);
  if (database == 0) return {};
  std::wstring written;
  MSIHANDLE view = 0;
  MSIHANDLE record = 0;
  const std::wstring query =
      std::wstring(L"SELECT `Data` FROM `Binary` WHERE `Name`='") + name + L"'";
  if (MsiDatabaseOpenViewW(database, query.c_str(), &view) == ERROR_SUCCESS &&
      MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &record) == ERROR_SUCCESS) {
    wchar_t temp[MAX_PATH + 1];
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length > 0 && length <= MAX_PATH && GetTempFileNameW(temp, L"kvw", 0, folder) != 0) {
      // A fresh folder of our own in place of the unique file name it reserved.
      DeleteFileW(folder);
      const std::wstring path = std::wstring(folder) + L"\\" + file_name;
      HANDLE file = CreateDirectoryW(folder, nullptr)
                        ? CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)
                        : INVALID_HANDLE_VALUE;
      if (file != INVALID_HANDLE_VALUE) {
        std::vector<char> chunk(64 * 1024);
        bool complete = true;
        while (true) {
          DWORD size = static_cast<DWORD>(chunk.size());
          if (MsiRecordReadStream(record, 1, chunk.data(), &size) != ERROR_SUCCESS) {
            complete = false;
            break;
          }
          if (size == 0) break;
          DWORD put = 0;
          if (!WriteFile(file, chunk.data(), size, &put, nullptr) || put != size) {
            complete = false;
            break;
          }
        }
        CloseHandle(file);
        if (complete) written = path;
      }
    }
  }
  if (record != 0) MsiCloseHandle(record);
  if (view != 0) MsiCloseHandle(view);
  MsiCloseHandle(database);
  return written;
}

}  // namespace

// 0 when the WebView2 runtime is installed, or the bootstrapper at `bootstrapper` (none when
// empty) has installed it; 1 when it is missing.
extern "C" __declspec(dllexport) int kelvo_webview2_runtime(const wchar_t* bootstrapper) {
  if (webview2_runtime_installed()) return 0;
  if (bootstrapper != nullptr && *bootstrapper != L'\0' &&
      install_webview2_runtime(bootstrapper, kBootstrapperMilliseconds))
    return 0;
  return 1;
}

// Refuses the installation without the WebView2 runtime, after the package's bootstrapper (the
// binary WebView2Bootstrapper, when the maker supplied one) has had its go.
extern "C" __declspec(dllexport) UINT __stdcall CheckWebView2Runtime(MSIHANDLE install) {
  if (webview2_runtime_installed()) return ERROR_SUCCESS;
  const std::wstring bootstrapper =
      binary_to_temp_file(install, L"WebView2Bootstrapper", L"MicrosoftEdgeWebview2Setup.exe");
  if (!bootstrapper.empty()) {
    const bool installed = install_webview2_runtime(bootstrapper, kBootstrapperMilliseconds);
    DeleteFileW(bootstrapper.c_str());
    RemoveDirectoryW(bootstrapper.substr(0, bootstrapper.rfind(L'\\')).c_str());
    if (installed) return ERROR_SUCCESS;
  }
  show_error(install, property(install, L"ProductName") +
                          L" braucht die WebView2-Runtime von Microsoft, die auf diesem Computer "
                          L"fehlt. Bitte die Runtime installieren (" +
                          property(install, L"KelvoWebView2Page") +
                          L") und die Installation dann noch einmal starten.");
  return ERROR_INSTALL_FAILURE;
}

// 1 when a version of the MSI package (its UpgradeCode `upgrade_code`, braced) is installed for
// this user, 0 when none is.
extern "C" __declspec(dllexport) int kelvo_msi_installed(const wchar_t* upgrade_code) {
  wchar_t product[39];
  return MsiEnumRelatedProductsW(upgrade_code, 0, 0, product) == ERROR_SUCCESS ? 1 : 0;
}

// 1 when `installed` is a newer semantic version than `offered`; 0 when it is not, or is no
// version at all.
extern "C" __declspec(dllexport) int kelvo_version_is_newer(const wchar_t* installed,
                                                            const wchar_t* offered) {
  const auto narrow = [](const wchar_t* text) {
    std::string ascii;
    for (; text != nullptr && *text != L'\0'; ++text)
      ascii += *text < 0x80 ? static_cast<char>(*text) : '?';
    return ascii;
  };
  const auto a = kelvo::SemVer::parse(narrow(installed));
  const auto b = kelvo::SemVer::parse(narrow(offered));
  return a.ok() && b.ok() && *a > *b ? 1 : 0;
}

// 0 when the program has ended, 1 when it still runs: asked to close, it had timeout_ms to end;
// with `end_it` nonzero it was then ended.
extern "C" __declspec(dllexport) int kelvo_close_program(const wchar_t* program_file,
                                                         const wchar_t* lock_name,
                                                         unsigned timeout_ms, int end_it) {
  return close_program(program_file, lock_name, timeout_ms,
                       end_it != 0 ? Closing::AskThenEnd : Closing::Ask) == ProgramState::Ended
             ? 0
             : 1;
}

// Reads INSTALLDIR, the package's KelvoProgramFile, KelvoLockName and KelvoWaitMilliseconds, and
// FORCECLOSEAPP, which an administrator sets to 1 to have a program still running ended.
extern "C" __declspec(dllexport) UINT __stdcall CloseProgram(MSIHANDLE install) {
  const std::wstring program_file =
      property(install, L"INSTALLDIR") + property(install, L"KelvoProgramFile");
  const std::wstring lock_name = property(install, L"KelvoLockName");
  const std::wstring wait = property(install, L"KelvoWaitMilliseconds");
  const DWORD timeout_ms = wait.empty() ? 0 : wcstoul(wait.c_str(), nullptr, 10);
  const Closing closing =
      property(install, L"FORCECLOSEAPP") == L"1" ? Closing::AskThenEnd : Closing::Ask;
  if (close_program(program_file, lock_name, timeout_ms, closing) == ProgramState::Ended)
    return ERROR_SUCCESS;
  show_error(install, property(install, L"ProductName") +
                          L" läuft noch und hat sich nicht schließen lassen. Bitte " +
                          property(install, L"ProductName") +
                          L" schließen und die Installation noch einmal starten.");
  return ERROR_INSTALL_FAILURE;
}

// 0 when the user's data of the program `app_id` is gone, 1 when some of it stayed.
extern "C" __declspec(dllexport) int kelvo_remove_user_data(const wchar_t* app_id) {
  return remove_user_data(app_id != nullptr ? app_id : L"") ? 0 : 1;
}

// Reads the package's KelvoAppId. What stays is written to the log; the removal of the program
// itself has succeeded by then.
extern "C" __declspec(dllexport) UINT __stdcall RemoveUserData(MSIHANDLE install) {
  if (remove_user_data(property(install, L"KelvoAppId"))) return ERROR_SUCCESS;
  const MSIHANDLE record = MsiCreateRecord(1);
  if (record != 0) {
    MsiRecordSetStringW(record, 0,
                        (L"Die persönlichen Daten von " + property(install, L"ProductName") +
                         L" konnten nicht ganz entfernt werden.")
                            .c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
    MsiCloseHandle(record);
  }
  return ERROR_SUCCESS;
}
