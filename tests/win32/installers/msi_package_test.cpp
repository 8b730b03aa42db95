#include <windows.h>
// after windows.h, which they need
#include <gtest/gtest.h>
#include <msi.h>
#include <msiquery.h>

#include "base/win32/wide_text.h"
#include "installed_program.h"
#include "test_process.h"
#include "updater/installer_start_win32.h"
#include "updater/windows_installer_command.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;

// Closes an MSI handle when it goes.
struct MsiHandle {
  MSIHANDLE value = 0;
  ~MsiHandle() {
    if (value != 0) MsiCloseHandle(value);
  }
};

class MsiPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_shortcuts_inside_wine();
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    record_webview2_runtime(std::nullopt, kWebView2Version);
    remove_every_installation();
  }

  static std::optional<DWORD> install_quietly(const std::filesystem::path& package) {
    ShellStarted install(msiexec(), L"/i \"" + package.wstring() + L"\" /qn");
    EXPECT_TRUE(install.started());
    return install.wait(120s);
  }
  void TearDown() override { remove_every_installation(); }
};

// What Wine's Windows Installer does not judge: that Windows installs the package for the user
// without elevation, and that a rebuilt package of the same version replaces the installed one
// (wixl drops the inclusive maximum; the build writes it back).
TEST_F(MsiPackage, IsAPerUserPackageWhoseUpgradeIncludesItsOwnVersion) {
  MsiHandle database;
  ASSERT_EQ(MsiOpenDatabaseW(msi_package(kNewVersion).c_str(), MSIDBOPEN_READONLY, &database.value),
            ERROR_SUCCESS);

  MsiHandle summary;
  ASSERT_EQ(MsiGetSummaryInformationW(database.value, nullptr, 0, &summary.value), ERROR_SUCCESS);
  UINT type = 0;
  INT word_count = 0;
  FILETIME unused{};
  DWORD length = 0;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(summary.value, PIDSI_WORDCOUNT, &type, &word_count, &unused,
                                       nullptr, &length),
            ERROR_SUCCESS);
  EXPECT_NE(word_count & 8, 0) << "elevation would be required";
  wchar_t text[64] = L"";
  length = 64;
  ASSERT_EQ(MsiSummaryInfoGetPropertyW(summary.value, PIDSI_TEMPLATE, &type, nullptr, &unused, text,
                                       &length),
            ERROR_SUCCESS);
  // wixl writes the platform from --arch; it ignores the package's languages (1033 stays).
  EXPECT_EQ(std::wstring(text).substr(0, 4), L"x64;");

  MsiHandle view;
  ASSERT_EQ(MsiDatabaseOpenViewW(database.value,
                                 L"SELECT `VersionMin`, `VersionMax`, `Attributes` FROM `Upgrade` "
                                 L"WHERE `ActionProperty` = 'KELVOEARLIER'",
                                 &view.value),
            ERROR_SUCCESS);
  ASSERT_EQ(MsiViewExecute(view.value, 0), ERROR_SUCCESS);
  MsiHandle row;
  ASSERT_EQ(MsiViewFetch(view.value, &row.value), ERROR_SUCCESS);
  length = 64;
  MsiRecordGetStringW(row.value, 2, text, &length);
  EXPECT_EQ(std::wstring(text), to_wide(kNewVersion));
  const int attributes = MsiRecordGetInteger(row.value, 3);
  EXPECT_NE(attributes & 256, 0) << "minimum not inclusive";
  EXPECT_NE(attributes & 512, 0) << "maximum not inclusive";
  EXPECT_EQ(attributes & 2, 0) << "only detects";
}

// A first installation into a folder of the user's choosing, then the updater's own command line
// over the running program: msiexec waits for it to end, the major upgrade replaces it in the
// remembered folder, and AUTOLAUNCHAPP starts the new version with LAUNCHAPPARGS. Removal keeps
// the user's data.
TEST_F(MsiPackage, InstallsUpgradesOverTheRunningProgramAndUninstalls) {
  const auto folder = chosen_install_folder();
  {
    ShellStarted install(msiexec(), L"/i \"" + msi_package(kOldVersion).wstring() +
                                        L"\" /qn INSTALLDIR=\"" + folder.wstring() + L"\\\"");
    ASSERT_TRUE(install.started());
    ASSERT_EQ(install.wait(120s), 0u);
  }
  const auto program = folder / L"kelvo-hub.exe";
  EXPECT_EQ(file_version_string(program, "ProductVersion"), kOldVersion);
  EXPECT_FALSE(std::filesystem::exists(folder / L"WebView2Loader.dll"));
  EXPECT_TRUE(same_path(shortcut_target(start_menu_entry()), program))
      << shortcut_target(start_menu_entry());
  auto products = installed_products();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_VERSIONSTRING), to_wide(kOldVersion));
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_PUBLISHER), to_wide(KELVO_PUBLISHER));
  // Set before the product is registered: wixl put it behind InstallFinalize when placed by name.
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_INSTALLLOCATION), folder.wstring() + L"\\");
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_URLINFOABOUT), to_wide(KELVO_INFO_URL));
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_HELPLINK), to_wide(KELVO_INFO_URL));

  // It ends itself once msiexec has started, not when asked: msiexec waits.
  ShellStarted old_program(program, L"--ignore-close");
  ASSERT_TRUE(wait_for_stand_in(kOldVersion, 20s));
  // Wine's msiexec drops the doubled quotes inside a property value (LAUNCHAPPARGS="a ""b c"""
  // arrives as a b c), which Windows Installer keeps; an argument with a blank is left to the
  // NSIS test. "/minimiert" still goes through the quoting.
  const std::vector<std::string> arguments = {"a", "/minimiert"};
  InstallerLaunch launch;
  launch.start_args = arguments;
  const auto command = msi_installer_command(to_utf8(msi_package(kNewVersion).wstring()), launch,
                                             system_root_from_environment());
  ShellStarted upgrade(to_wide(command.program), to_wide(command.parameters));
  expect_update_waits_then_restarts(upgrade, program, arguments);
  if (HasFatalFailure()) return;
  products = installed_products();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(product_info(products[0], INSTALLPROPERTY_VERSIONSTRING), to_wide(kNewVersion));
  EXPECT_TRUE(std::filesystem::exists(folder / L"WebView2Loader.dll"));
  EXPECT_TRUE(end_stand_in(kNewVersion));

  const auto user_data = write_user_data();
  EXPECT_EQ(run_command_line(L"\"" + msiexec().wstring() + L"\" /x " + products[0] + L" /qn", 120s),
            0u);
  EXPECT_TRUE(installed_products().empty());
  EXPECT_FALSE(std::filesystem::exists(program));
  EXPECT_FALSE(std::filesystem::exists(folder / L"WebView2Loader.dll"));
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(start_menu_entry()));
  EXPECT_FALSE(registry_string(HKEY_CURRENT_USER, msi_remembered_key(), L"InstallLocation"));
  for (const auto& file : user_data) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

// Without the runtime Windows Installer fails the installation (1603) and nothing stays; with one
// per machine or per user it installs.
TEST_F(MsiPackage, InstallsOnlyWithTheWebView2Runtime) {
  const struct {
    std::optional<std::wstring> per_machine;
    std::optional<std::wstring> per_user;
    DWORD exit_code;
  } cases[] = {
      {std::nullopt, std::nullopt, 1603},
      {L"0.0.0.0", L"", 1603},
      {kWebView2Version, std::nullopt, 0},
      {std::nullopt, kWebView2Version, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.per_machine.value_or(L"(none)")) + " per machine, " +
                 to_utf8(c.per_user.value_or(L"(none)")) + " per user");
    record_webview2_runtime(c.per_machine, c.per_user);
    EXPECT_EQ(install_quietly(msi_package(kOldVersion)), c.exit_code);
    EXPECT_EQ(installed_products().size(), c.exit_code == 0 ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists(default_install_folder() / L"kelvo-hub.exe"),
              c.exit_code == 0);
    remove_every_installation();
  }
  record_webview2_runtime(std::nullopt, std::nullopt);
}

TEST_F(MsiPackage, RunsTheBootstrapperWhenTheRuntimeIsMissing) {
  for (const bool bootstrapper_installs : {true, false}) {
    SCOPED_TRACE(bootstrapper_installs ? "bootstrapper installs" : "bootstrapper fails");
    record_webview2_runtime(std::nullopt, std::nullopt);
    std::filesystem::remove(bootstrapper_record());
    SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_RECORD", bootstrapper_record().c_str());
    SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_INSTALLS", bootstrapper_installs ? L"1" : L"0");
    EXPECT_EQ(install_quietly(bootstrapped_installer("msi")), bootstrapper_installs ? 0u : 1603u);
    const auto lines = read_lines(bootstrapper_record());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("MicrosoftEdgeWebview2Setup.exe\" /silent /install"))
        << lines[0];
    EXPECT_EQ(installed_products().size(), bootstrapper_installs ? 1u : 0u);
    remove_every_installation();
  }
  SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_RECORD", nullptr);
  SetEnvironmentVariableW(L"KELVO_BOOTSTRAPPER_INSTALLS", nullptr);
}

// Installed by an administrator while the user works: the program is asked to close; one that
// stays open fails the installation after the wait, and FORCECLOSEAPP=1 ends it instead. A removal
// with REMOVEUSERDATA=1 takes the user's data too.
TEST_F(MsiPackage, ClosesTheRunningProgramEndsItOnlyWhenToldAndRemovesDataWhenAsked) {
  const auto package = msi_package(kNewVersion);
  ASSERT_EQ(install_quietly(package), 0u);
  const auto program = default_install_folder() / L"kelvo-hub.exe";
  {
    ShellStarted running(program, L"");
    ASSERT_TRUE(wait_for_stand_in(kNewVersion, 20s));
    EXPECT_EQ(install_quietly(package), 0u);
    EXPECT_TRUE(std::filesystem::exists(stand_in_closed_file(kNewVersion)));
    std::filesystem::remove(stand_in_closed_file(kNewVersion));
  }
  {
    ShellStarted stays_open(program, L"--ignore-close");
    ASSERT_TRUE(wait_for_stand_in(kNewVersion, 20s));
    EXPECT_EQ(install_quietly(package), 1603u);
    EXPECT_TRUE(program_lock_is_held());
    const auto started = std::chrono::steady_clock::now();
    ShellStarted forced(msiexec(), L"/i \"" + package.wstring() + L"\" /qn FORCECLOSEAPP=1");
    ASSERT_TRUE(forced.started());
    EXPECT_EQ(forced.wait(120s), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 10s) << "ended before the wait was over";
    EXPECT_FALSE(program_lock_is_held());
    EXPECT_FALSE(std::filesystem::exists(stand_in_closed_file(kNewVersion)));
  }

  const auto user_data = write_user_data();
  const auto products = installed_products();
  ASSERT_EQ(products.size(), 1u);
  EXPECT_EQ(
      run_command_line(
          L"\"" + msiexec().wstring() + L"\" /x " + products[0] + L" /qn REMOVEUSERDATA=1", 120s),
      0u);
  EXPECT_TRUE(installed_products().empty());
  for (const auto& file : user_data)
    EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << file.parent_path();
}

// The NSIS installer's installation stays; the package fails (1603) and installs nothing.
TEST_F(MsiPackage, RefusesToInstallOverTheNsisInstallersInstallation) {
  {
    ShellStarted nsis(nsis_installer(kOldVersion), L"/S");
    ASSERT_TRUE(nsis.started());
    ASSERT_EQ(nsis.wait(60s), 0u);
  }
  EXPECT_EQ(install_quietly(msi_package(kNewVersion)), 1603u);
  EXPECT_TRUE(installed_products().empty());
  EXPECT_EQ(registry_string(HKEY_CURRENT_USER, nsis_uninstall_key(), L"DisplayVersion"),
            to_wide(kOldVersion));
  EXPECT_EQ(file_version_string(default_install_folder() / L"kelvo-hub.exe", "ProductVersion"),
            kOldVersion);
}

}  // namespace
}  // namespace kelvo::test
