#include <gtest/gtest.h>

#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "installed_program.h"
#include "test_process.h"
#include "updater/windows_installer_command.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class NsisInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_shortcuts_inside_wine();
    record_webview2_runtime(std::nullopt, kWebView2Version);
    remove_every_installation();
  }
  void TearDown() override { remove_every_installation(); }

  static void install_silently(const std::string& version, const std::wstring& more = L"") {
    ShellStarted installer(nsis_installer(version), L"/S" + more);
    ASSERT_TRUE(installer.started());
    EXPECT_EQ(installer.wait(60s), 0u);
  }

  // As Windows removes it: by the command line registered for that. The uninstaller goes on from
  // a copy of itself; its end is the folder's removal.
  void uninstall_quietly(const std::filesystem::path& folder) {
    const auto quiet = registry_string(HKEY_CURRENT_USER, key_, L"QuietUninstallString");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(run_command_line(*quiet, 60s), 0u);
    for (int i = 0; i < 300 && std::filesystem::exists(folder); ++i) pause_for(100ms);
    EXPECT_FALSE(std::filesystem::exists(folder));
  }

  std::wstring key_ = nsis_uninstall_key();
};

// The manifest is what keeps Windows from asking for administrator rights; Wine never asks.
TEST_F(NsisInstaller, CarriesItsVersionRecordAndAsksForNoElevation) {
  const auto installer = nsis_installer(kNewVersion);
  EXPECT_EQ(file_version_string(installer, "ProductVersion"), kNewVersion);
  EXPECT_EQ(file_version_string(installer, "ProductName"), "Kelvo Hub");
  EXPECT_EQ(file_version_string(installer, "CompanyName"), KELVO_PUBLISHER);
  EXPECT_EQ(file_version_string(installer, "LegalCopyright"), KELVO_COPYRIGHT);
  EXPECT_EQ(file_version_string(installer, "OriginalFilename"),
            "kelvo-hub-" + std::string(kNewVersion) + "-x86_64-setup.exe");
  EXPECT_EQ(file_version_language(installer), 0x0407);

  HMODULE image = LoadLibraryExW(installer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))),
                             SizeofResource(image, found));
  FreeLibrary(image);
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}

TEST_F(NsisInstaller, InstallsStartsFromItsPlaceAndUninstallsKeepingTheUsersData) {
  install_silently(kOldVersion);
  const auto folder = default_install_folder();
  const auto program = folder / L"kelvo-hub.exe";
  EXPECT_EQ(file_version_string(program, "ProductVersion"), kOldVersion);
  EXPECT_TRUE(std::filesystem::exists(folder / L"uninstall.exe"));
  EXPECT_FALSE(std::filesystem::exists(folder / L"WebView2Loader.dll"));

  const std::pair<const wchar_t*, std::wstring> strings[] = {
      {L"DisplayName", L"Kelvo Hub"},
      {L"DisplayVersion", to_wide(kOldVersion)},
      {L"Publisher", to_wide(KELVO_PUBLISHER)},
      {L"URLInfoAbout", to_wide(KELVO_INFO_URL)},
      {L"HelpLink", to_wide(KELVO_INFO_URL)},
      {L"DisplayIcon", program.wstring() + L",0"},
      {L"InstallLocation", folder.wstring()},
      {L"UninstallString", L"\"" + (folder / L"uninstall.exe").wstring() + L"\""},
      {L"QuietUninstallString", L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S"},
  };
  for (const auto& [name, value] : strings)
    EXPECT_EQ(registry_string(HKEY_CURRENT_USER, key_, name), value) << to_utf8(name);
  EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, key_, L"NoModify"), 1u);
  EXPECT_EQ(registry_dword(HKEY_CURRENT_USER, key_, L"NoRepair"), 1u);
  const auto size_kb = registry_dword(HKEY_CURRENT_USER, key_, L"EstimatedSize");
  ASSERT_TRUE(size_kb);
  EXPECT_GE(*size_kb, std::filesystem::file_size(program) / 1024);

  // Started as a user starts it: from the Start menu.
  const auto entry = start_menu_entry();
  EXPECT_TRUE(same_path(shortcut_target(entry), program)) << shortcut_target(entry);
  {
    ShellStarted from_menu(entry, L"");
    ASSERT_TRUE(from_menu.started());
    const auto record = wait_for_stand_in(kOldVersion, 20s);
    ASSERT_TRUE(record);
    EXPECT_TRUE(same_path(record->program, program)) << record->program;
    EXPECT_TRUE(record->claimed_lock);
    EXPECT_TRUE(record->arguments.empty());
    EXPECT_TRUE(end_stand_in(kOldVersion));
  }

  const auto user_data = write_user_data();
  uninstall_quietly(folder);
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, key_));
  for (const auto& file : user_data) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

// The updater's own command line, over a running older version installed into a folder of the
// user's choosing: the installer waits for the program to end, replaces it in that folder and
// starts the new version with exactly the arguments the old one had.
TEST_F(NsisInstaller, UpdatesOverTheRunningProgramAndStartsItAgainWithItsArguments) {
  const auto folder = chosen_install_folder();
  install_silently(kOldVersion, L" /D=" + folder.wstring());
  const auto program = folder / L"kelvo-hub.exe";
  ASSERT_EQ(file_version_string(program, "ProductVersion"), kOldVersion);
  // It ends itself once the installer has started, not when asked: the installer waits.
  ShellStarted old_program(program, L"--ignore-close");
  ASSERT_TRUE(wait_for_stand_in(kOldVersion, 20s));

  const std::vector<std::string> arguments = {"a", "b c", "/minimiert", "zitat\"innen",
                                              "C:\\Pfad mit Leerzeichen\\"};
  InstallerLaunch launch;
  launch.start_args = arguments;
  const auto command =
      nsis_installer_command(to_utf8(nsis_installer(kNewVersion).wstring()), launch);
  ShellStarted installer(to_wide(command.program), to_wide(command.parameters));
  expect_update_waits_then_restarts(installer, program, arguments);
  if (HasFatalFailure()) return;
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, key_, L"DisplayVersion"), to_wide(kNewVersion));
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, key_, L"InstallLocation"), folder.wstring());
  EXPECT_FALSE(std::filesystem::exists(default_install_folder() / L"kelvo-hub.exe"));
  EXPECT_TRUE(std::filesystem::exists(folder / L"WebView2Loader.dll"));
  EXPECT_TRUE(end_stand_in(kNewVersion));
  uninstall_quietly(folder);
}

TEST_F(NsisInstaller, GivesUpOnAProgramThatDoesNotEndChangesNothingAndStartsItAgain) {
  install_silently(kOldVersion);
  const auto program = default_install_folder() / L"kelvo-hub.exe";
  ShellStarted old_program(program, L"--ignore-close");
  ASSERT_TRUE(wait_for_stand_in(kOldVersion, 20s));

  std::filesystem::remove(stand_in_record_file(kOldVersion));
  const auto started = std::chrono::steady_clock::now();
  ShellStarted installer(nsis_installer(kNewVersion), L"/S /UPDATE /R /ARGS");
  ASSERT_TRUE(installer.started());
  const auto exit_code = installer.wait(60s);
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(exit_code, 6u);  // still running
  EXPECT_GE(waited, 10s);
  EXPECT_EQ(file_version_string(program, "ProductVersion"), kOldVersion);
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, key_, L"DisplayVersion"), to_wide(kOldVersion));
  EXPECT_FALSE(std::filesystem::exists(stand_in_record_file(kNewVersion)));
  // Asked to start the program again, it starts the old one, which finds the first still running.
  const auto second_start = wait_for_stand_in(kOldVersion, 20s);
  ASSERT_TRUE(second_start);
  EXPECT_FALSE(second_start->claimed_lock);
  EXPECT_TRUE(second_start->arguments.empty());
  EXPECT_TRUE(end_stand_in(kOldVersion));
}

// Installed by an administrator while the user works: the program is asked to close and ends the
// way its user would end it; one that stays open is ended only with /FORCECLOSE, after the wait.
TEST_F(NsisInstaller, ClosesTheRunningProgramAndEndsItOnlyWhenTold) {
  install_silently(kOldVersion);
  const auto program = default_install_folder() / L"kelvo-hub.exe";
  {
    ShellStarted old_program(program, L"");
    ASSERT_TRUE(wait_for_stand_in(kOldVersion, 20s));
    const auto started = std::chrono::steady_clock::now();
    install_silently(kNewVersion);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "did not ask, only waited";
    EXPECT_TRUE(std::filesystem::exists(stand_in_closed_file(kOldVersion)));
    EXPECT_EQ(file_version_string(program, "ProductVersion"), kNewVersion);
  }

  ShellStarted stays_open(program, L"--ignore-close");
  ASSERT_TRUE(wait_for_stand_in(kNewVersion, 20s));
  const auto started = std::chrono::steady_clock::now();
  install_silently(kNewVersion, L" /FORCECLOSE");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s) << "ended before the wait was over";
  EXPECT_FALSE(program_lock_is_held());
  EXPECT_FALSE(std::filesystem::exists(stand_in_closed_file(kNewVersion)));
  EXPECT_EQ(file_version_string(program, "ProductVersion"), kNewVersion);
}

// The user's data goes only when the removal asks for it; the program is closed first.
TEST_F(NsisInstaller, RemovesTheUsersDataWhenAsked) {
  install_silently(kNewVersion);
  const auto folder = default_install_folder();
  const auto user_data = write_user_data();
  ShellStarted running(folder / L"kelvo-hub.exe", L"");
  ASSERT_TRUE(wait_for_stand_in(kNewVersion, 20s));
  EXPECT_EQ(run_command_line(
                L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S /REMOVEUSERDATA", 60s),
            0u);
  // The uninstaller goes on from a copy of itself: the user's data goes last.
  const auto data_left = [&] {
    for (const auto& file : user_data)
      if (std::filesystem::exists(file.parent_path())) return true;
    return false;
  };
  for (int i = 0; i < 300 && data_left(); ++i) pause_for(100ms);
  for (const auto& file : user_data)
    EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << file.parent_path();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(program_lock_is_held());
}

// The runtime counts by the version Microsoft's updater records, per machine or per user; an
// empty one or 0.0.0.0 is none. Without one nothing is installed and the exit code says why.
TEST_F(NsisInstaller, InstallsOnlyWithTheWebView2Runtime) {
  const struct {
    std::optional<std::wstring> per_machine;
    std::optional<std::wstring> per_user;
    DWORD exit_code;
  } cases[] = {
      {std::nullopt, std::nullopt, 3},     {std::nullopt, L"", 3},
      {L"0.0.0.0", L"0.0.0.0", 3},         {L"", std::nullopt, 3},
      {std::nullopt, kWebView2Version, 0}, {kWebView2Version, std::nullopt, 0},
      {kWebView2Version, L"0.0.0.0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.per_machine.value_or(L"(none)")) + " per machine, " +
                 to_utf8(c.per_user.value_or(L"(none)")) + " per user");
    record_webview2_runtime(c.per_machine, c.per_user);
    ShellStarted installer(nsis_installer(kOldVersion), L"/S");
    ASSERT_TRUE(installer.started());
    EXPECT_EQ(installer.wait(60s), c.exit_code);
    EXPECT_EQ(std::filesystem::exists(default_install_folder() / L"kelvo-hub.exe"),
              c.exit_code == 0);
    EXPECT_EQ(registry_key_exists(HKEY_CURRENT_USER, key_), c.exit_code == 0);
    remove_every_installation();
  }
  record_webview2_runtime(std::nullopt, std::nullopt);
}

// Microsoft's bootstrapper, when the build carries one, runs silently for the user; the
// installation goes on once it has recorded a runtime, and fails when it has not.
TEST_F(NsisInstaller, RunsTheBootstrapperWhenTheRuntimeIsMissing) {
  for (const bool bootstrapper_installs : {true, false}) {
    SCOPED_TRACE(bootstrapper_installs ? "bootstrapper installs" : "bootstrapper fails");
    record_webview2_runtime(std::nullopt, std::nullopt);
    std::filesystem::remove(bootstrapper_record());
    SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_RECORD", bootstrapper_record().c_str());
    SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_INSTALLS", bootstrapper_installs ? L"1" : L"0");
    ShellStarted installer(bootstrapped_installer("nsis"), L"/S");
    ASSERT_TRUE(installer.started());
    EXPECT_EQ(installer.wait(60s), bootstrapper_installs ? 0u : 3u);
    const auto lines = read_lines(bootstrapper_record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("MicrosoftEdgeWebview2Setup.exe\" /silent /install"))
        << lines[0];
    EXPECT_EQ(std::filesystem::exists(default_install_folder() / L"kelvo-hub.exe"),
              bootstrapper_installs);
    remove_every_installation();
  }
  SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_RECORD", nullptr);
  SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_INSTALLS", nullptr);
}

// A newer installed version stays, and so does an installation of the MSI package: the installer
// says why (here, silently, by its exit code) and changes nothing.
TEST_F(NsisInstaller, RefusesADowngradeAndAnInstalledMsiPackage) {
  install_silently(kNewVersion);
  {
    ShellStarted older(nsis_installer(kOldVersion), L"/S");
    ASSERT_TRUE(older.started());
    EXPECT_EQ(older.wait(60s), 5u);
  }
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, key_, L"DisplayVersion"), to_wide(kNewVersion));
  EXPECT_EQ(file_version_string(default_install_folder() / L"kelvo-hub.exe", "ProductVersion"),
            kNewVersion);
  // The same version again is a repair, not a downgrade.
  install_silently(kNewVersion);
  remove_every_installation();

  ShellStarted msi(msiexec(), L"/i \"" + msi_package(kOldVersion).wstring() + L"\" /qn");
  ASSERT_TRUE(msi.started());
  ASSERT_EQ(msi.wait(120s), 0u);
  ShellStarted nsis(nsis_installer(kNewVersion), L"/S");
  ASSERT_TRUE(nsis.started());
  EXPECT_EQ(nsis.wait(60s), 4u);
  EXPECT_FALSE(registry_key_exists(HKEY_CURRENT_USER, key_));
  EXPECT_EQ(file_version_string(default_install_folder() / L"kelvo-hub.exe", "ProductVersion"),
            kOldVersion);
  EXPECT_EQ(installed_products().size(), 1u);
}

// The helper DLL that both installers carry has a version record of its own, German like the
// program's.
TEST(InstallerActions, CarryTheirVersionRecord) {
  const std::filesystem::path dll = KELVO_ACTIONS_DLL;
  const std::pair<const char*, std::string> strings[] = {
      {"ProductName", "Kelvo Hub"},
      {"FileVersion", KELVO_VERSION},
      {"CompanyName", KELVO_PUBLISHER},
      {"LegalCopyright", KELVO_COPYRIGHT},
      {"OriginalFilename", "kelvo-installer-actions.dll"},
  };
  for (const auto& [name, value] : strings)
    EXPECT_EQ(file_version_string(dll, name), value) << name;
  EXPECT_EQ(file_version_language(dll), 0x0407);
}

}  // namespace
}  // namespace kelvo::test
