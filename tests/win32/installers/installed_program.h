#pragma once
// What the installer tests look at: the installers beside the test program, the places an
// installation writes to, the stand-in's records, and installers started as the updater starts
// them.

#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::test {

inline constexpr char kAppId[] = KELVO_APP_ID;
inline constexpr char kOldVersion[] = KELVO_OLD_VERSION;
inline constexpr char kNewVersion[] = KELVO_NEW_VERSION;

std::filesystem::path nsis_installer(const std::string& version);
std::filesystem::path msi_package(const std::string& version);

// The product codes of the installed MSI packages of any version, and one of a product's
// properties (INSTALLPROPERTY_...); empty when it cannot be read.
std::vector<std::wstring> installed_products();
std::wstring product_info(const std::wstring& product, const wchar_t* name);

// Windows Installer's program in the system folder.
std::filesystem::path msiexec();

std::filesystem::path known_folder(REFKNOWNFOLDERID id);
// %LOCALAPPDATA%\Programs\Kelvo Hub
std::filesystem::path default_install_folder();
// A folder of the user's choosing: %LOCALAPPDATA%\Meine Programme\Kelvo Hub
std::filesystem::path chosen_install_folder();
// Kelvo Hub.lnk in the user's Start-menu programs
std::filesystem::path start_menu_entry();
// HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<app id>
std::wstring nsis_uninstall_key();
// HKCU\Software\<publisher>\Kelvo Hub, where the MSI package remembers its folder
std::wstring msi_remembered_key();

// The target of a shell link; empty when it cannot be read.
std::filesystem::path shortcut_target(const std::filesystem::path& link);
// A string of a file's version record, in its first language; empty when there is none.
std::string file_version_string(const std::filesystem::path& file, const std::string& name);
// The first language of a file's version record; 0 when it has none.
WORD file_version_language(const std::filesystem::path& file);
std::optional<std::wstring> registry_string(HKEY root, const std::wstring& key,
                                            const std::wstring& name);
std::optional<DWORD> registry_dword(HKEY root, const std::wstring& key, const std::wstring& name);
bool registry_key_exists(HKEY root, const std::wstring& key);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// What the stand-in wrote when it started.
struct StandInRecord {
  std::string version;
  std::filesystem::path program;
  bool claimed_lock = false;
  std::vector<std::string> arguments;
};
std::filesystem::path stand_in_record_file(const std::string& version);
// Written by the stand-in when its main window was asked to close and it ended for that.
std::filesystem::path stand_in_closed_file(const std::string& version);
std::optional<StandInRecord> wait_for_stand_in(const std::string& version,
                                               std::chrono::milliseconds timeout);
// Asks the running stand-in of that version to end and waits until its lock is free.
bool end_stand_in(const std::string& version);
bool program_lock_is_held();

// A process started through the Windows shell, as the updater starts an installer.
class ShellStarted {
 public:
  ShellStarted(const std::filesystem::path& program, const std::wstring& parameters);
  ~ShellStarted();
  ShellStarted(const ShellStarted&) = delete;
  ShellStarted& operator=(const ShellStarted&) = delete;

  bool started() const { return started_; }
  bool running() const;
  // The exit code; none when it did not end within `timeout`. Window messages are dispatched
  // meanwhile.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);

 private:
  bool started_ = false;
  HANDLE process_ = nullptr;  // none when the shell opened a document, such as a shortcut
};

// An update over the running old stand-in at `program`: three seconds on, the installer still
// waits and the old file is in place; once the old program has ended, the installer ends with 0
// and the new version starts from `program` with exactly `arguments`.
void expect_update_waits_then_restarts(ShellStarted& installer,
                                       const std::filesystem::path& program,
                                       const std::vector<std::string>& arguments);

// Lets time pass while this thread's window messages are dispatched.
void pause_for(std::chrono::milliseconds time);

// Runs a command line as written (as Windows runs an UninstallString) and waits for it.
std::optional<DWORD> run_command_line(const std::wstring& command_line,
                                      std::chrono::milliseconds timeout);

// Removes whatever an earlier run left: both kinds of installation, their folders and entries,
// and the stand-in's records.
void remove_every_installation();
// The user's data, which no uninstaller may touch: %APPDATA%\<app id>\.window-state.json and
// %LOCALAPPDATA%\<app id>\kelvo-hub.log.
std::vector<std::filesystem::path> write_user_data();

// Under Wine a new shortcut would also become a menu entry of the host's desktop; the test prefix
// keeps it to itself. Has no effect on Windows.
void keep_shortcuts_inside_wine();

// The WebView2 runtime as Microsoft's updater records it: its version ("pv") per machine and per
// user; none removes the record. The installers refuse to install without one.
inline constexpr wchar_t kWebView2Version[] = L"131.0.2903.112";
void record_webview2_runtime(const std::optional<std::wstring>& per_machine,
                             const std::optional<std::wstring>& per_user);
// The installers built with the bootstrapper stand-in, and the file it records its command lines
// in.
std::filesystem::path bootstrapped_installer(const std::string& kind);
std::filesystem::path bootstrapper_record();

}  // namespace kelvo::test
