#include "updater/installer_start_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/win32/wide_text.h"
#include "test_process.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// Windows paths may come back in another case than they were given, so both sides of a path
// comparison go through this.
std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

// The stand-in writes what it received into `record`, found through the inherited environment.
class RecordingStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = folder_.path() / L"record.txt";
    SetEnvironmentVariableW(L"KELVO_RECORD_FILE", record_.c_str());
  }
  // A null value removes the variable, so no later test starts a process that still points to this
  // test's folder.
  void TearDown() override { SetEnvironmentVariableW(L"KELVO_RECORD_FILE", nullptr); }

  std::vector<std::string> recorded() {
    if (!test::wait_for_content(record_, 20s)) return {"<nothing recorded>"};
    return test::read_lines(record_);
  }

  test::TempFolder folder_;
  std::filesystem::path record_;
};

using InstallerStart = RecordingStandIn;

TEST_F(InstallerStart, NsisInstallerReceivesItsParametersWhole) {
  struct Case {
    std::vector<std::string> start_arguments;
    std::vector<std::string> expected;
  };
  // Without start arguments the list still ends in /ARGS. The second case uses a blank, an inner
  // quote and a final backslash, the characters that change how Windows splits a command line
  // unless they are escaped.
  const Case cases[] = {
      {{}, {"/P", "/UPDATE", "/R", "/ARGS"}},
      {{"C:\\Program Files\\Kelvo Hub", "/minimiert", "schlicht", "zitat\"innen", "ende\\"},
       {"/P", "/UPDATE", "/R", "/ARGS", "C:\\Program Files\\Kelvo Hub", "/minimiert", "schlicht",
        "zitat\"innen", "ende\\"}},
  };
  // The installer's file name has a blank, as the product name gives it.
  const auto installer = folder_.path() / L"Kelvo Hub-0.2.12-installer.exe";
  ASSERT_TRUE(std::filesystem::copy_file(test::stand_in_program(), installer));
  for (const auto& c : cases) {
    // The sizes differ, 4 and 9, so the number tells which case failed.
    SCOPED_TRACE(c.expected.size());
    // The record of the case before must go, or recorded() would find its content at once and
    // compare the wrong run.
    std::filesystem::remove(record_);
    const auto marker = folder_.path() / L"cleanup-ran";
    std::filesystem::remove(marker);
    // The helper takes its mode, the marker path and the installer first; what follows is meant
    // for the installed program.
    std::vector<std::string> arguments = {"install-nsis", to_utf8(marker.wstring()),
                                          to_utf8(installer.wstring())};
    arguments.insert(arguments.end(), c.start_arguments.begin(), c.start_arguments.end());

    auto run = test::run_process(test::helper_program(), arguments);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->exit_code, 0u);
    EXPECT_TRUE(std::filesystem::exists(marker));
    const auto got = recorded();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(lower(to_wide(got[0])), lower(installer.wstring()));
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), c.expected);
  }
}

TEST_F(InstallerStart, MsiPackageGoesThroughMsiexecOfTheSystemFolder) {
  const auto root = folder_.path() / L"Windows Root";
  std::filesystem::create_directories(root / L"System32");
  ASSERT_TRUE(
      std::filesystem::copy_file(test::stand_in_program(), root / L"System32" / L"msiexec.exe"));
  const auto package = folder_.path() / L"Kelvo Hub-0.2.12-installer.msi";
  const auto marker = folder_.path() / L"cleanup-ran";

  auto run = test::run_process(
      test::helper_program(), {"install-msi", to_utf8(marker.wstring()), to_utf8(package.wstring()),
                               to_utf8(root.wstring())});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  EXPECT_TRUE(std::filesystem::exists(marker));
  const auto got = recorded();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(lower(to_wide(got[0])), lower((root / L"System32" / L"msiexec.exe").wstring()));
  // With no start arguments the last property is still passed, with an empty value.
  const std::vector<std::string> expected = {"/i",
                                             to_utf8(package.wstring()),
                                             "/passive",
                                             "/promptrestart",
                                             "AUTOLAUNCHAPP=True",
                                             "LAUNCHAPPARGS="};
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected);
}

// The whole hand-off in a process of its own: the release written into a fresh folder in the
// temporary folder, the installer started with the process's own arguments, then the end.
class HandOff : public RecordingStandIn {
 protected:
  // EXPECT is used because ASSERT needs a function that returns void; the path is returned even if
  // the copy failed.
  std::filesystem::path release_file(const std::string& name, const std::filesystem::path& from) {
    const auto file = folder_.path() / std::filesystem::path(to_wide(name));
    EXPECT_TRUE(std::filesystem::copy_file(from, file));
    return file;
  }
  // Keeps the complete argument list, mode and paths included, because the hand-off passes on the
  // helper's own arguments and the tests must expect all of them.
  std::optional<test::ProcessRun> run_hand_off(const std::filesystem::path& release,
                                               const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"hand-off", to_utf8(marker_.wstring()),
                                          to_utf8(release.wstring()), to_utf8(temp_.wstring())};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments_ = arguments;
    return test::run_process(test::helper_program(), arguments);
  }
  // The one folder the hand-off made, "Kelvo Hub-0.2.12-updater-" and a suffix.
  std::filesystem::path made_folder() {
    // With no folder there is nothing to index, so an empty path is returned after the failed
    // expectation and the caller's comparison fails too.
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(temp_))
      folders.push_back(entry.path());
    EXPECT_EQ(folders.size(), 1u);
    if (folders.empty()) return {};
    EXPECT_TRUE(folders[0].filename().wstring().starts_with(L"Kelvo Hub-0.2.12-updater-"));
    return folders[0];
  }
  void SetUp() override {
    RecordingStandIn::SetUp();
    temp_ = folder_.path() / L"temp";
    marker_ = folder_.path() / L"cleanup-ran";
    // Created up front because directory_iterator and is_empty throw on a folder that does not
    // exist.
    std::filesystem::create_directories(temp_);
  }

  std::filesystem::path temp_, marker_;
  std::vector<std::string> arguments_;
};

TEST_F(HandOff, AnNsisInstallerIsWrittenStartedWithTheProgramsArgumentsAndTheProgramEnds) {
  const auto release = release_file("release.bin", test::stand_in_program());
  auto run = run_hand_off(release, {"C:\\Program Files\\Kelvo Hub", "/minimiert", "zitat\\"});
  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  EXPECT_TRUE(std::filesystem::exists(marker_));
  const auto got = recorded();
  ASSERT_FALSE(got.empty());
  const auto installer = made_folder() / L"Kelvo Hub-0.2.12-installer.exe";
  EXPECT_EQ(lower(to_wide(got[0])), lower(installer.wstring()));
  // The 4 fixed parameters are followed by the helper's 4 own arguments and the 3 given above, 11
  // in all.
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), arguments_.begin(), arguments_.end());
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected);
  // The folder stays for the installer.
  EXPECT_TRUE(std::filesystem::exists(installer));
}

TEST_F(HandOff, AnMsiPackageIsStartedThroughTheSystemFoldersMsiexec) {
  const auto root = folder_.path() / L"Windows Root";
  std::filesystem::create_directories(root / L"System32");
  ASSERT_TRUE(
      std::filesystem::copy_file(test::stand_in_program(), root / L"System32" / L"msiexec.exe"));
  const auto release = folder_.path() / L"package.msi";
  // The blank after \xE1 also ends the hex escape, so the text that follows is not drawn into it.
  std::ofstream(release, std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package");

  // The helper takes it as its own SYSTEMROOT: Wine gives every new process its own.
  SetEnvironmentVariableW(L"KELVO_SYSTEM_ROOT", root.c_str());
  auto run = run_hand_off(release, {});
  // Removed before the first ASSERT, which could leave the test early and let the variable reach
  // later ones.
  SetEnvironmentVariableW(L"KELVO_SYSTEM_ROOT", nullptr);

  ASSERT_TRUE(run);
  EXPECT_EQ(run->exit_code, 0u);
  const auto got = recorded();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(lower(to_wide(got[0])), lower((root / L"System32" / L"msiexec.exe").wstring()));
  const auto package = made_folder() / L"Kelvo Hub-0.2.12-installer.msi";
  std::string start_args;
  for (const auto& argument : arguments_) {
    if (!start_args.empty()) start_args += ' ';
    start_args += argument;
  }
  const std::vector<std::string> expected = {"/i",
                                             to_utf8(package.wstring()),
                                             "/passive",
                                             "/promptrestart",
                                             "AUTOLAUNCHAPP=True",
                                             "LAUNCHAPPARGS=" + start_args};
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), expected);
}

TEST_F(HandOff, AnInstallerThatCannotStartLeavesNoFolderAndTheProgramGoesOn) {
  // "MZ" and nothing else: written as an installer, but Windows cannot start it.
  const auto release = folder_.path() / L"broken.bin";
  std::ofstream(release, std::ios::binary) << "MZ";
  auto run = run_hand_off(release, {});
  ASSERT_TRUE(run);
  // A code other than 0 shows that the helper lived on after the failed start and could report it.
  EXPECT_EQ(run->exit_code, 9u);
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

TEST(InstallerStartFailure, AMissingInstallerIsReportedWithTheSystemsMessage) {
  test::TempFolder folder;
  const auto missing = folder.path() / L"fehlt.exe";
  bool cleaned_up = false;
  // Can run inside the test process because a failed start returns an error instead of ending the
  // process.
  auto result = hand_over_to_installer({to_utf8(missing.wstring()), "/P /UPDATE"},
                                       [&] { cleaned_up = true; });
  ASSERT_FALSE(result);
  // The cleanup has run although the start failed, so a caller that goes on must cope with what it
  // released.
  EXPECT_TRUE(cleaned_up);
  // Both texts come from the same function, so the check holds in whatever language the system
  // words its messages.
  EXPECT_EQ(result.error().text(), shell_execute_failure_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(result.error().text().empty());
  EXPECT_EQ(result.error().text().find("ShellExecuteW failed"), std::string::npos);
}

TEST(InstallerStartFailure, TextsForValuesThatAreNotSystemErrors) {
  // These values need their own texts because some clash with system error numbers: 32 is a
  // sharing violation as a system error, but a missing DLL as a ShellExecute result, where 26 is
  // the sharing violation. 4 has no text of its own and falls back to the number.
  const std::pair<std::intptr_t, const char*> cases[] = {
      {0, "the system is out of memory or resources"},
      {26, "a sharing violation occurred"},
      {31, "no application is associated with the installer"},
      {29, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {4, "ShellExecuteW failed with code 4"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(shell_execute_failure_text(code), text) << code;
}

TEST(InstallerStartFailure, MsiexecIsFoundThroughSystemRoot) {
  const auto root = system_root_from_environment();
  ASSERT_TRUE(root);
  wchar_t windows_folder[MAX_PATH];
  // The returned length leaves out the terminating null, so it gives the exact range for the
  // string compared below.
  const UINT length = GetWindowsDirectoryW(windows_folder, MAX_PATH);
  EXPECT_EQ(lower(to_wide(*root)), lower(std::wstring(windows_folder, length)));
}

}  // namespace
}  // namespace kelvo
