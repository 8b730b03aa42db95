#include <gtest/gtest.h>

#include "installed_program.h"
#include "platform/folders.h"
#include "platform/win32/wide_text.h"
#include "updater/windows_installer_command.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

class NsisInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_shortcuts_inside_wine();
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
  ShellStarted old_program(program, L"");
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
  ShellStarted old_program(program, L"");
  ASSERT_TRUE(wait_for_stand_in(kOldVersion, 20s));

  std::filesystem::remove(stand_in_record_file(kOldVersion));
  const auto started = std::chrono::steady_clock::now();
  ShellStarted installer(nsis_installer(kNewVersion), L"/S /UPDATE /R /ARGS");
  ASSERT_TRUE(installer.started());
  const auto exit_code = installer.wait(60s);
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(exit_code, 2u);  // NSIS: aborted by the script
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

}  // namespace
}  // namespace kelvo::test
