#include "installed_program.h"

#include <gtest/gtest.h>
#include <msi.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iostream>

#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "log_file.h"
#include "test_process.h"
#include "updater/installer_start_win32.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// For version 0.2.12 and the suffix "-setup.exe" this gives kelvo-hub-0.2.12-x86_64-setup.exe.
std::string installer_name(const std::string& version, const char* suffix) {
  return "kelvo-hub-" + version + "-x86_64" + suffix;
}

void dispatch_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Gives the exit code, or nullopt when the time runs out or the wait itself fails; only the failed
// wait is reported as a test failure. The handle stays the caller's to close.
std::optional<DWORD> wait_for_process(HANDLE process, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Recomputed each round, so a stream of messages cannot stretch the timeout. The check below
    // also keeps a negative rest from turning into a huge DWORD; a timeout of zero therefore gives
    // nullopt even for a process that has already ended.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE,
                                                  static_cast<DWORD>(left.count()), QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process, &code);
      return code;
    }
    // With one handle, WAIT_OBJECT_0 is the process and WAIT_OBJECT_0 + 1 means that messages have
    // arrived; other values end the wait.
    if (woken != WAIT_OBJECT_0 + 1) {
      ADD_FAILURE() << "waiting for a process failed: " << woken << ", error " << GetLastError();
      return std::nullopt;
    }
    // The queue has to be emptied here: messages already seen but left in it would not wake the
    // next wait.
    dispatch_messages();
  }
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of zero. A slow condition or the pause between polls can carry the wait a little past
  // the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pause_for(50ms);
  }
  return true;
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

}  // namespace

std::filesystem::path nsis_installer(const std::string& version) {
  return program_folder() / installer_name(version, "-setup.exe");
}

std::filesystem::path msi_package(const std::string& version) {
  return program_folder() / installer_name(version, ".msi");
}

std::vector<std::wstring> installed_products() {
  const std::wstring upgrade_code = to_wide(KELVO_MSI_UPGRADE_CODE);
  std::vector<std::wstring> products;
  // A product code is a braced GUID of 38 characters, plus the terminating null.
  wchar_t product[39];
  // The index starts at 0 and rises by one per call, as the enumeration requires. Any error ends
  // the loop just as the end of the list does, so an empty result can also mean a failed query.
  for (DWORD i = 0; MsiEnumRelatedProductsW(upgrade_code.c_str(), 0, i, product) == ERROR_SUCCESS;
       ++i)
    products.emplace_back(product);
  return products;
}

std::wstring product_info(const std::wstring& product, const wchar_t* name) {
  wchar_t value[MAX_PATH] = L"";
  // In characters, with room for the null. A longer value makes the call fail and gives the same
  // empty string as a missing property.
  DWORD length = MAX_PATH;
  if (MsiGetProductInfoW(product.c_str(), name, value, &length) != ERROR_SUCCESS) return {};
  return value;
}

std::filesystem::path msiexec() {
  return std::filesystem::path(to_wide(system_root_from_environment().value_or("C:\\windows"))) /
         L"System32" / L"msiexec.exe";
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::filesystem::path result;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) result = path;
  // Freed whether or not the call succeeded; freeing null does nothing.
  CoTaskMemFree(path);
  return result;
}

std::filesystem::path default_install_folder() {
  return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Kelvo Hub";
}

// The parent folder belongs to the tests as well: remove_every_installation deletes it whole, so
// nothing worth keeping may be put beside the program's folder.
std::filesystem::path chosen_install_folder() {
  return known_folder(FOLDERID_LocalAppData) / L"Meine Programme" / L"Kelvo Hub";
}

std::filesystem::path start_menu_entry() {
  return known_folder(FOLDERID_Programs) / L"Kelvo Hub.lnk";
}

std::wstring nsis_uninstall_key() {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + to_wide(kAppId);
}

std::wstring msi_remembered_key() {
  return L"Software\\" + to_wide(KELVO_PUBLISHER) + L"\\Kelvo Hub";
}

// Gives an empty path when any step fails, so a missing link and an unreadable one look the same.
// Both interfaces are released before CoUninitialize, since they must not be used once COM is
// closed on this thread.
std::filesystem::path shortcut_target(const std::filesystem::path& link) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::filesystem::path target;
  IShellLinkW* shell_link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&shell_link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_PPV_ARGS(&file)))) {
      wchar_t path[MAX_PATH] = L"";
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0)))
        target = path;
      file->Release();
    }
    shell_link->Release();
  }
  CoUninitialize();
  return target;
}

std::string file_version_string(const std::filesystem::path& file, const std::string& name) {
  DWORD ignored = 0;
  // A file without version information has size 0, which leaves the vector empty and ends the
  // function below.
  std::vector<char> data(GetFileVersionInfoSizeW(file.c_str(), &ignored));
  if (data.empty() ||
      !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
    return {};
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT length = 0;
  // The pointers that VerQueryValueW returns point into data, so they are not freed and data must
  // outlive them. Only the first language and code page pair is used.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation))
    return {};
  wchar_t block[64];
  // The string table is named by both numbers as four hex digits each: language 0x0409 with code
  // page 0x04b0 gives \StringFileInfo\040904b0\.
  swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
           translation->code_page);
  wchar_t* text = nullptr;
  if (!VerQueryValueW(data.data(), (block + to_wide(name)).c_str(), reinterpret_cast<void**>(&text),
                      &length) ||
      length == 0)
    return {};
  // For strings the length counts characters including the null: "0.2.12" is reported as 7, and 6
  // are kept.
  return to_utf8(std::wstring(text, length - 1));
}

WORD file_version_language(const std::filesystem::path& file) {
  DWORD ignored = 0;
  std::vector<char> data(GetFileVersionInfoSizeW(file.c_str(), &ignored));
  if (data.empty() ||
      !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
    return 0;
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < 2 * sizeof(WORD))
    return 0;
  // The pair holds the language first and the code page second. The 0 returned on failure is not
  // distinguishable from a resource that declares language 0.
  return translation[0];
}

// Keeps a missing value apart from an empty one: nullopt for the first, an empty string for the
// second.
std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key,
                                            const std::wstring& name) {
  DWORD size = 0;
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Sizes are in bytes and the second call sets the real one, which may be smaller than the first
  // estimate. "abc" comes back as 8 bytes, so 4 characters, and the loop below strips the null.
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

std::optional<DWORD> registry_dword(HKEY root, const std::wstring& key, const std::wstring& name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// A key that exists but cannot be opened for reading counts as absent.
bool registry_key_exists(HKEY root, const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// Compares text only, without touching the disk: C:\A\..\B equals c:\b, but a short name or a link
// does not match the path it leads to.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return lower(a.lexically_normal().wstring()) == lower(b.lexically_normal().wstring());
}

std::filesystem::path stand_in_record_file(const std::string& version) {
  return *local_data_dir(kAppId) / ("stand-in-" + version + ".txt");
}

std::filesystem::path stand_in_closed_file(const std::string& version) {
  return *local_data_dir(kAppId) / ("stand-in-" + version + "-closed.txt");
}

std::optional<StandInRecord> wait_for_stand_in(const std::string& version,
                                               std::chrono::milliseconds timeout) {
  const auto file = stand_in_record_file(version);
  std::vector<std::string> lines;
  // Read again while it cannot be opened yet: Wine's rename may still hold the new name a moment.
  if (!wait_until(
          [&] {
            // The error code overload keeps a failing lookup from throwing, so it simply counts as
            // not there yet.
            std::error_code ignored;
            if (!std::filesystem::exists(file, ignored)) return false;
            lines = read_lines(file);
            // Version, program path and lock state take the first three lines, and the arguments
            // follow, possibly none. A shorter file counts as not ready, which also makes the
            // indexing below valid.
            return lines.size() >= 3;
          },
          timeout))
    return std::nullopt;
  return StandInRecord{lines[0], std::filesystem::path(to_wide(lines[1])), lines[2] == "claimed",
                       std::vector<std::string>(lines.begin() + 3, lines.end())};
}

// Tests that the named mutex exists, not who owns it: Windows keeps it while some process has a
// handle open. The handle opened here must be closed at once, or the probe itself would keep the
// mutex alive.
bool program_lock_is_held() {
  HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, to_wide(std::string(kAppId) + "-sim").c_str());
  if (lock == nullptr) return false;
  CloseHandle(lock);
  return true;
}

bool end_stand_in(const std::string& version) {
  HANDLE quit = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                           to_wide(std::string(kAppId) + "-stand-in-quit-" + version).c_str());
  if (quit == nullptr) return false;
  SetEvent(quit);
  const bool ended = wait_until([] { return !program_lock_is_held(); }, 20s);
  CloseHandle(quit);
  return ended;
}

ShellStarted::ShellStarted(const std::filesystem::path& program, const std::wstring& parameters) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // The first flag is needed to get a process handle back; the second stops the shell from showing
  // an error box that would block the test. A successful start may still bring no handle, and then
  // running() is false and wait() gives nullopt.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOW;
  started_ = ShellExecuteExW(&info);
  if (started_) process_ = info.hProcess;
}

ShellStarted::~ShellStarted() {
  if (process_ == nullptr) return;
  // Keeps an installer from outliving a test that ended early.
  if (running()) TerminateProcess(process_, 99);
  CloseHandle(process_);
}

bool ShellStarted::running() const {
  return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ShellStarted::wait(std::chrono::milliseconds timeout) {
  if (process_ == nullptr) return std::nullopt;
  return wait_for_process(process_, timeout);
}

void expect_update_waits_then_restarts(ShellStarted& installer,
                                       const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments) {
  ASSERT_TRUE(installer.started());
  pause_for(3s);
  EXPECT_TRUE(installer.running());
  EXPECT_EQ(file_version_string(program, "ProductVersion"), kOldVersion);
  EXPECT_FALSE(std::filesystem::exists(stand_in_record_file(kNewVersion)));

  ASSERT_TRUE(end_stand_in(kOldVersion));
  EXPECT_EQ(installer.wait(120s), 0u);
  const auto record = wait_for_stand_in(kNewVersion, 30s);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kNewVersion);
  EXPECT_TRUE(same_path(record->program, program)) << record->program;
  EXPECT_TRUE(record->claimed_lock);
  EXPECT_EQ(record->arguments, arguments);
}

void pause_for(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    dispatch_messages();
    Sleep(20);
  }
}

std::optional<DWORD> run_command_line(const std::wstring& command_line,
                                      std::chrono::milliseconds timeout) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // Once in a CI run the uninstaller's command came back at once without an exit code, where
  // every other run started it: a start that fails is tried again, each failure's error logged.
  bool started = false;
  for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
    // CreateProcessW may write into the command line buffer, so each attempt gets a fresh copy.
    std::wstring line = command_line;
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process);
    if (!started) {
      std::cerr << "cannot start " << to_utf8(command_line) << " (attempt " << attempt
                << "): error " << GetLastError() << '\n';
      pause_for(500ms);
    }
  }
  if (!started) {
    ADD_FAILURE() << "cannot start " << to_utf8(command_line);
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  auto code = wait_for_process(process.hProcess, timeout);
  // A process past its time is killed so it cannot disturb later tests; the caller still gets
  // nullopt, not 99.
  if (!code) TerminateProcess(process.hProcess, 99);
  CloseHandle(process.hProcess);
  return code;
}

void remove_every_installation() {
  for (const char* version : {kOldVersion, kNewVersion}) {
    if (program_lock_is_held()) end_stand_in(version);
  }
  // The NSIS uninstaller goes on from a copy of itself; its end is the folder's removal.
  if (auto location =
          registry_string(HKEY_CURRENT_USER, nsis_uninstall_key(), L"InstallLocation")) {
    if (auto quiet =
            registry_string(HKEY_CURRENT_USER, nsis_uninstall_key(), L"QuietUninstallString")) {
      run_command_line(*quiet, 60s);
      wait_until([&] { return !std::filesystem::exists(std::filesystem::path(*location)); }, 30s);
    }
  }
  const std::wstring upgrade_code = to_wide(KELVO_MSI_UPGRADE_CODE);
  wchar_t product[39];
  // Index 0 each time, because a removed product drops out of the list and the next one moves up.
  // A failed removal must leave the loop, or the same product would come up again without end.
  while (MsiEnumRelatedProductsW(upgrade_code.c_str(), 0, 0, product) == ERROR_SUCCESS) {
    const std::wstring code = product;
    if (MsiConfigureProductW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT) !=
        ERROR_SUCCESS)
      break;
  }
  // What a failed run may have left behind the uninstallers' backs.
  std::error_code ignored;
  std::filesystem::remove_all(default_install_folder(), ignored);
  std::filesystem::remove_all(chosen_install_folder().parent_path(), ignored);
  std::filesystem::remove(start_menu_entry(), ignored);
  RegDeleteTreeW(HKEY_CURRENT_USER, nsis_uninstall_key().c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, msi_remembered_key().c_str());
  std::filesystem::remove_all(*local_data_dir(kAppId), ignored);
  std::filesystem::remove_all(*config_dir(kAppId), ignored);
}

// Gives back the paths so a test can check afterwards whether the files survived. Their folders
// are created first, as remove_every_installation deletes them.
std::vector<std::filesystem::path> write_user_data() {
  const std::vector<std::filesystem::path> files = {*config_dir(kAppId) / L".window-state.json",
                                                    testing::log_file_in(*local_data_dir(kAppId))};
  for (const auto& file : files) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "kept\n";
  }
  return files;
}

// A version is written as the runtime's "pv" value; nullopt deletes that value, so each call sets
// both places and leaves nothing from the call before.
void record_webview2_runtime(const std::optional<std::wstring>& per_machine,
                             const std::optional<std::wstring>& per_user) {
  const auto put = [](HKEY root, const wchar_t* key, const std::optional<std::wstring>& version) {
    if (version)
      RegSetKeyValueW(root, key, L"pv", REG_SZ, version->c_str(),
                      static_cast<DWORD>((version->size() + 1) * sizeof(wchar_t)));
    else
      RegDeleteKeyValueW(root, key, L"pv");
  };
  put(HKEY_LOCAL_MACHINE,
      L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
      L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      per_machine);
  put(HKEY_CURRENT_USER,
      L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      per_user);
}

// Any kind other than "nsis" selects the MSI package.
std::filesystem::path bootstrapped_installer(const std::string& kind) {
  return program_folder() / L"bootstrapped" /
         to_wide(installer_name(kNewVersion, kind == "nsis" ? "-setup.exe" : ".msi"));
}

// The name is fixed, so a file from an earlier run is found here again unless the test deletes it
// first.
std::filesystem::path bootstrapper_record() {
  return std::filesystem::temp_directory_path() / L"kelvo-bootstrapper-record.txt";
}

// Wine's winemenubuilder.exe is what carries shortcuts over into the host desktop's menus. The
// size is taken from the array, so it is in bytes and includes the null; a pointer in its place
// would give the wrong count.
void keep_shortcuts_inside_wine() {
  const wchar_t disabled[] = L"";
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", L"winemenubuilder.exe",
                  REG_SZ, disabled, sizeof(disabled));
}

}  // namespace kelvo::test
