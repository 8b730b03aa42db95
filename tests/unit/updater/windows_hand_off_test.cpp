// Download, verification and the Windows hand-off of a release served by a real HTTPS server on
// loopback, with the installer's start recorded instead of carried out.

#include "updater/windows_hand_off.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "https_test_server.h"
#include "scratch_folder.h"
#include "signed_release.h"
#include "test_files.h"
#include "updater/update_record.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;
using testing::read_text;
using testing::ScratchFolder;
using testing::zip_of;

// The length is given because the fourth byte is zero, and without it the string would end after
// three bytes. It counts 4 bytes before the text and 14 for "nsis installer", so a change to the
// text needs a new count.
const std::string kNsis("MZ\x90\0nsis installer", 18);
const std::string kMsi("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi package");

// What the hand-off asked to start, with the installer file as it was at that moment.
struct Started {
  InstallerCommand command;
  std::string installer_bytes;
  std::optional<UpdateRecord> record;  // the update record, when the hand-off keeps one
};

// A test adjusts hand_off, gets a signed release from serve(), passes it to run() and compares
// started with what it expects. The list grows with each start, so a test with several runs has to
// clear it or count on.
class WindowsHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hand_off.product_name = "Kelvo Hub";
    // Installer folders are made directly in the scratch folder, so finding it empty afterwards
    // shows that nothing was left behind.
    hand_off.temp_parent = scratch.path();
    hand_off.system_root = "C:\\Windows";
    hand_off.start_installer = [this](const InstallerCommand& command) -> Result<void> {
      // For an MSI package the program is msiexec, so the file to read is the one named in the
      // parameters. Otherwise the program is the installer itself.
      const fs::path file = command.program == "C:\\Windows\\System32\\msiexec.exe"
                                ? fs::path(package_in(command.parameters))
                                : fs::path(command.program);
      // The file is read now because a failed start removes its folder. The entry is stored before
      // start_result is returned, so a start that fails is recorded too.
      started.push_back({command, read_text(file), record_at_start()});
      return start_result;
    };
  }

  // The quoted package path after "/i ".
  static std::string package_in(const std::string& parameters) {
    // With /i "C:\a.msi" /passive the quotes are at 3 and 12, so the 12 - 3 - 1 = 8 characters
    // from position 4 are returned.
    const auto open = parameters.find('"');
    return parameters.substr(open + 1, parameters.find('"', open + 1) - open - 1);
  }

  Release serve(const std::string& file, const std::string& signed_bytes) {
    // The handler answers after serve() has returned, so it holds its own copy of file. The
    // signature covers signed_bytes, and passing other bytes than file gives a release that must
    // fail its check.
    server.on("/release", [file](const httplib::Request&, httplib::Response& response) {
      response.set_content(file, "application/octet-stream");
    });
    return testing::signed_release(keys, server.url("/release"), signed_bytes,
                                   HttpsTestServer::certificate_pem());
  }

  Result<void> run(const Release& release) {
    return download_and_install(release, hand_off, nullptr, nullptr);
  }

  std::optional<UpdateRecord> record_at_start() const {
    if (!hand_off.record_folder) return std::nullopt;
    return read_update_record(*hand_off.record_folder);
  }

  // The folder the installer was written to: "{product}-{version}-updater-" and a suffix.
  static fs::path folder_of(const std::string& file) { return fs::path(file).parent_path(); }

  HttpsTestServer server;
  MinisignKeyPair keys = generate_minisign_key_pair();
  ScratchFolder scratch;
  WindowsHandOff hand_off;
  // Looked up at each start, so a test can change the outcome between two runs.
  Result<void> start_result = success();
  std::vector<Started> started;
};

TEST_F(WindowsHandOffTest, AnNsisInstallerIsWrittenUnderItsNameAndStartedWithTheModesFlags) {
  struct Case {
    InstallMode mode;
    std::vector<std::string> start_args;
    std::vector<std::string> installer_args;
    std::string parameters;
  };
  // The mode picks the leading flags: BasicUi has neither a display flag nor /R. After /ARGS come
  // the start arguments and then the installer arguments, the latter unchanged. "a b" is quoted
  // for its space and "/min" although it has none, while --x stays bare.
  const Case cases[] = {
      {InstallMode::Passive, {}, {}, "/P /UPDATE /R /ARGS"},
      {InstallMode::Quiet, {"--x", "a b"}, {}, "/S /UPDATE /R /ARGS --x \"a b\""},
      {InstallMode::BasicUi, {"/min"}, {"/D=C:\\Kelvo"}, "/UPDATE /ARGS \"/min\" /D=C:\\Kelvo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters);
    started.clear();
    Release release = serve(kNsis, kNsis);
    release.windows.install_mode = c.mode;
    release.windows.installer_args = c.installer_args;
    hand_off.start_args = c.start_args;
    ASSERT_TRUE(run(release).ok());
    ASSERT_EQ(started.size(), 1u);
    const fs::path installer(started[0].command.program);
    EXPECT_EQ(installer.filename(), "Kelvo Hub-0.2.12-installer.exe");
    EXPECT_EQ(folder_of(started[0].command.program).parent_path(), scratch.path());
    EXPECT_TRUE(folder_of(started[0].command.program)
                    .filename()
                    .string()
                    .starts_with("Kelvo Hub-0.2.12-updater-"));
    EXPECT_EQ(started[0].installer_bytes, kNsis);
    EXPECT_EQ(started[0].command.parameters, c.parameters);
  }
}

TEST_F(WindowsHandOffTest, AnMsiPackageGoesToMsiexecWithItsQuotedPath) {
  ASSERT_TRUE(run(serve(kMsi, kMsi)).ok());
  ASSERT_EQ(started.size(), 1u);
  const auto& command = started[0].command;
  EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
  const fs::path package(package_in(command.parameters));
  EXPECT_EQ(package.filename(), "Kelvo Hub-0.2.12-installer.msi");
  // The product name puts a space in the path, hence the quotes. No start arguments are set here,
  // which leaves LAUNCHAPPARGS with an empty pair of quotes.
  EXPECT_EQ(command.parameters, "/i \"" + package.string() +
                                    "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                    "LAUNCHAPPARGS=\"\"");
  EXPECT_EQ(started[0].installer_bytes, kMsi);
}

TEST_F(WindowsHandOffTest, AZipHandsOverTheFirstInstallerInIt) {
  // setup.msi is stored ahead of Setup.EXE, so taking the first installer in archive order would
  // fail this test. The upper-case extension must be recognised as well, and the text file passed
  // over.
  const std::string archive =
      zip_of({{"LIESMICH.txt", "lies mich"}, {"setup.msi", kMsi}, {"Setup.EXE", kNsis}});
  ASSERT_TRUE(run(serve(archive, archive)).ok());
  ASSERT_EQ(started.size(), 1u);
  // By name, "Setup.EXE" comes before "setup.msi".
  EXPECT_EQ(fs::path(started[0].command.program).filename(), "Setup.EXE");
  EXPECT_EQ(started[0].installer_bytes, kNsis);
}

TEST_F(WindowsHandOffTest, FailuresLeaveNoFolderBehind) {
  struct Case {
    std::string file;
    std::string signed_bytes;
    std::string error;
  };
  const std::string text_only = zip_of({{"notes.txt", "only text"}});
  // The first three files are signed correctly and fail for their content; the last is a valid
  // installer whose signature belongs to other bytes. "\x7f" is split from "ELF" because E is a
  // hex digit and would be read as part of the escape.
  const Case cases[] = {
      {text_only, text_only, "binary for the current target not found in the archive"},
      {"#!/bin/sh\n", "#!/bin/sh\n", "invalid updater binary format"},
      {"\x7f"
       "ELF",
       "\x7f"
       "ELF",
       "invalid updater binary format"},
      {kNsis, "MZ other", "The signature verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto result = run(serve(c.file, c.signed_bytes));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
  }
  // Not cleared between the cases, so this covers all four.
  EXPECT_TRUE(started.empty());
}

TEST_F(WindowsHandOffTest, AFailedStatusWritesNothing) {
  Release release = serve(kNsis, kNsis);
  // Replaces the answer after the release has been signed, so the status is the one thing wrong
  // with it.
  server.respond("/release", 403, "no", "text/plain");
  auto result = run(release);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "`Download request failed with status: 403 Forbidden`");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
  EXPECT_TRUE(started.empty());
}

TEST_F(WindowsHandOffTest, AnInstallerThatDoesNotStartIsReportedAndItsFolderRemoved) {
  start_result = Error("no application is associated with the installer");
  auto result = run(serve(kNsis, kNsis));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "no application is associated with the installer");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// The next start settles the release by the record: noted before the installer starts, and
// forgotten again when it could not start, so that it is neither refused nor settled.
TEST_F(WindowsHandOffTest, TheReleaseIsNotedAsBeingInstalledOnlyWhileItsInstallerRuns) {
  const fs::path records = scratch.path() / "records";
  hand_off.temp_parent = scratch.path() / "temp";
  fs::create_directories(hand_off.temp_parent);
  hand_off.record_folder = records;
  UpdateRecord earlier;
  // An unrelated refusal, there to show that noting and forgetting a release leaves the rest of
  // the record alone.
  earlier.refused = {{"0.2.10", "ab"}};
  ASSERT_TRUE(write_update_record(records, earlier).ok());

  const Release release = serve(kNsis, kNsis);
  ASSERT_TRUE(run(release).ok());
  ASSERT_EQ(started.size(), 1u);
  UpdateRecord expected = earlier;
  expected.installing = release_id(release);
  EXPECT_EQ(started[0].record, expected);
  EXPECT_EQ(read_update_record(records), expected);

  // The record still holds the note from the first run. The same release is noted again, and the
  // failed start must take the note away without adding the release to the refused ones.
  start_result = Error("no application is associated with the installer");
  ASSERT_FALSE(run(release).ok());
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].record, expected);
  EXPECT_EQ(read_update_record(records), earlier);

  // A release that fails its check is not handed over, so it is not noted either.
  started.clear();
  ASSERT_FALSE(run(serve(kNsis, "MZ other")).ok());
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(read_update_record(records), earlier);
}

}  // namespace
}  // namespace kelvo
