// Download, verification and hand-off of a release served by a real HTTPS server on loopback.

#include "updater/download_and_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_text.h"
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

// Filled by the callbacks that run() passes in. Each chunk is stored as its length and the total
// reported with it; chunks_at_finish freezes the chunk count when the finish callback fires, so a
// test can prove that no chunk came afterwards.
struct Progress {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  std::size_t chunks_at_finish = 0;
};

// A real program for the new release: the shell, told to give the sign a new program gives
// once its loading page has loaded.
const std::string& shell_program() {
  // Read once and kept for the whole test program, so the returned reference stays valid and the
  // same bytes serve as both the release and the expected result.
  static const std::string bytes = read_text("/bin/sh");
  return bytes;
}

class DownloadAndInstall : public ::testing::Test {
 protected:
  // Builds an installed program in its own bin folder and an empty parent for temporary folders.
  // The data folder is only named, not created, because expect_untouched() takes its absence as
  // proof that no update record was written.
  void SetUp() override {
    fs::create_directory(scratch.path() / "tmp");
    fs::create_directory(scratch.path() / "bin");
    data = scratch.path() / "data";
    executable = scratch.path() / "bin" / "kelvo-hub";
    std::ofstream(executable) << "old program";
    ::chmod(executable.c_str(), 0755);
    target.product_name = "Kelvo Hub";
    target.temp_parent = scratch.path() / "tmp";
    target.self_replace.executable = executable;
    const std::string sign = (data / kStartedSignFileName).string();
    // The shell replaces $$ with its own process id and writes it to a .part file, which mv then
    // renames. The sign therefore appears under its final name only when complete. The single
    // quotes keep a blank in the path from splitting it.
    target.self_replace.arguments = {
        executable.string(), "-c",
        "printf %s $$ > '" + sign + ".part' && mv '" + sign + ".part' '" + sign + "'"};
    target.self_replace.data_folder = data;
    target.self_replace.before_exit = [this] { ++cleanups; };
    // Stands in for replacing the process image, which would take the test down with it. It reads
    // the file at the moment of the call, so restarted shows which program lay at that path then.
    target.self_replace.exec = [this](const fs::path& program, const std::vector<std::string>&) {
      restarted.push_back(read_text(program));
      return success();
    };
    // Takes the place of the real process end so that run() can return to the test. Reading the
    // executable here also proves that the new program was already at its final path when the old
    // process was about to end.
    target.self_replace.end_process = [this] {
      // Nothing may be left for later: once the new program has taken over, this process ends
      // and no destructor runs.
      EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
      started.push_back(read_text(executable));
    };
  }

  // Serves the file at /release with a signature for it (or for other bytes).
  Release serve(const std::string& file, const std::string& signed_bytes) {
    // The handler captures the file by value, because it answers requests after serve() has
    // returned and its parameters may be gone.
    server.on("/release", [file](const httplib::Request&, httplib::Response& response) {
      response.set_content(file, "application/octet-stream");
    });
    return release_for(signed_bytes);
  }
  // Signs with the fixture's own key pair and does not look at what the server delivers. Passing
  // bytes other than the served ones is how the tests get a wrong signature that is otherwise well
  // formed.
  Release release_for(const std::string& signed_bytes) {
    return testing::signed_release(keys, server.url("/release"), signed_bytes,
                                   HttpsTestServer::certificate_pem());
  }
  // Progress adds up over several calls in one test; a test that wants fresh numbers for a later
  // run has to reset it first.
  Result<void> run(const Release& release) {
    return download_and_install(
        release, target,
        [this](std::size_t length, std::optional<std::uint64_t> total) {
          progress.chunks.emplace_back(length, total);
        },
        [this] {
          ++progress.finished;
          progress.chunks_at_finish = progress.chunks.size();
        });
  }
  std::size_t downloaded() const {
    std::size_t sum = 0;
    for (const auto& chunk : progress.chunks) sum += chunk.first;
    return sum;
  }
  // Covers failures that come before the program file is touched. The single entry in bin is the
  // old program itself, so anything left beside it would make the count 2. Not suitable after a
  // failed trial start, which does write a record and restart the old program.
  void expect_untouched() {
    EXPECT_EQ(read_text(executable), "old program");
    EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "bin"), {}), 1);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(restarted.empty());
    EXPECT_EQ(cleanups, 0);
    EXPECT_FALSE(fs::exists(data));
  }

  // GoogleTest builds a new fixture for each test, so the server, keys, folders and counters are
  // never shared between tests.
  HttpsTestServer server;
  MinisignKeyPair keys = generate_minisign_key_pair();
  ScratchFolder scratch;
  fs::path executable;
  fs::path data;
  InstallTarget target;
  Progress progress;
  int cleanups = 0;
  std::vector<std::string> started;    // the new program that took over
  std::vector<std::string> restarted;  // the previous program, after a failed trial
};

TEST_F(DownloadAndInstall, ASignedProgramReplacesTheRunningOneAndIsStarted) {
  const std::string& program = shell_program();
  const Release release = serve(program, program);
  ASSERT_TRUE(run(release).ok());

  // Exactly one entry means end_process ran once, with the new bytes already in place.
  EXPECT_EQ(started, std::vector<std::string>{program});
  EXPECT_TRUE(restarted.empty());
  // The new program takes the single-instance claim over itself: nothing is let go for it.
  EXPECT_EQ(cleanups, 0);
  // The record still names the release as being installed at this point.
  EXPECT_EQ(read_update_record(data).installing, release_id(release));
  EXPECT_EQ(read_text(executable), program);
  EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
  EXPECT_EQ(downloaded(), program.size());
  // The total given with each chunk is the full size of the release, not what remains of it.
  for (const auto& chunk : progress.chunks) EXPECT_EQ(chunk.second, program.size());
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(progress.chunks_at_finish, progress.chunks.size());

  // One request is the whole exchange: no probe before the download and no second attempt.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), "shell-updater/2.14.1");
}

TEST_F(DownloadAndInstall, WithoutContentLengthThereIsNoTotal) {
  const std::string& program = shell_program();
  // The last piece takes the remainder of the division: 100 bytes would go out as 33, 33 and 34.
  const std::size_t third = program.size() / 3;
  server.on("/release", server.trickling({program.substr(0, third), program.substr(third, third),
                                          program.substr(2 * third)},
                                         std::chrono::milliseconds(20), false));
  ASSERT_TRUE(run(release_for(program)).ok());
  // The number of chunks is left open because the transport may join or split the pieces; only
  // their sum is fixed. An unknown total must be nullopt, which a caller can tell from a total of
  // zero.
  ASSERT_GE(progress.chunks.size(), 1u);
  for (const auto& chunk : progress.chunks) EXPECT_EQ(chunk.second, std::nullopt);
  EXPECT_EQ(downloaded(), program.size());
  EXPECT_EQ(progress.finished, 1);
}

TEST_F(DownloadAndInstall, AFailedStatusIsReportedAndNothingIsWritten) {
  server.respond("/release", 403, "no", "text/plain");
  // What is signed does not matter here, since the status ends the run before there is a body to
  // verify.
  Release release = release_for("whatever");
  auto result = run(release);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "`Download request failed with status: 403 Forbidden`");
  EXPECT_TRUE(progress.chunks.empty());
  EXPECT_EQ(progress.finished, 0);
  expect_untouched();
}

TEST_F(DownloadAndInstall, ABrokenConnectionFailsWithTheClientsMessage) {
  // The signature made below fits exactly the bytes that arrive, so the signature check could not
  // catch the cut; the broken transfer itself has to be noticed. The literal is split after \x7f
  // because E is a hex digit and would otherwise be read as part of the escape.
  server.on("/release", HttpsTestServer::dropping_after("\x7f"
                                                        "ELF partial",
                                                        100000));
  auto result =
      run(release_for("\x7f"
                      "ELF partial"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().text().starts_with("reading the response from "))
      << result.error().text();
  EXPECT_EQ(progress.finished, 0);
  expect_untouched();
}

TEST_F(DownloadAndInstall, AWrongSignatureStopsBeforeAnyFolderOrFile) {
  const std::string program =
      "\x7f"
      "ELF real";
  auto result = run(serve(program,
                          "\x7f"
                          "ELF other"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "The signature verification failed");
  // The download did complete, so its finish is reported once; verification comes after that.
  EXPECT_EQ(progress.finished, 1);
  expect_untouched();
}

TEST_F(DownloadAndInstall, WindowsInstallersAndUnknownFilesAreRefusedHere) {
  // Each file is served under the same path with a matching signature, so only its content can
  // cause the refusal. The explicit length of the first one keeps its zero byte; without it the
  // string would end after three bytes.
  for (const std::string& file :
       {std::string("MZ\x90\0installer", 12), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"),
        std::string("#!/bin/sh\n")}) {
    auto result = run(serve(file, file));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "invalid updater binary format");
  }
  expect_untouched();
}

TEST_F(DownloadAndInstall, AZipArchiveHandsOverItsProgramAndLeavesNoFolder) {
  const std::string& program = shell_program();
  // The signature covers the archive as a whole, while the program file must end up with the bytes
  // of the inner entry. The text file comes first, so taking simply the first entry would fail.
  const std::string archive = zip_of({{"README.txt", "read me"}, {"kelvo-hub", program}});
  ASSERT_TRUE(run(serve(archive, archive)).ok());
  EXPECT_EQ(started, std::vector<std::string>{program});
  EXPECT_EQ(read_text(executable), program);
  EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
}

TEST_F(DownloadAndInstall, AZipWithoutAProgramFailsAndItsFolderIsRemoved) {
  // Correctly signed, so the run gets past verification and fails only when the archive holds
  // nothing to install.
  const std::string archive = zip_of({{"notes.txt", "only text"}});
  auto result = run(serve(archive, archive));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "binary for the current target not found in the archive");
  expect_untouched();
}

TEST_F(DownloadAndInstall, AZipWithAnEscapingEntryFailsAndWritesNothingOutside) {
  // Seen from a folder directly inside tmp, ../../ leads to the scratch folder, so the second
  // entry names the installed program itself. The first entry is a usable name, which leaves the
  // escaping path as the reason for the failure, and expect_untouched() then shows that the old
  // program was not overwritten.
  const std::string archive = zip_of({{"kelvo-hub",
                                       "\x7f"
                                       "ELF program"},
                                      {"../../bin/kelvo-hub",
                                       "\x7f"
                                       "ELF evil"}});
  auto result = run(serve(archive, archive));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "the update archive entry `../../bin/kelvo-hub` would land outside its folder");
  expect_untouched();
}

// A signed program that cannot run here is tried (beside the program file, under its name),
// removed and refused.
TEST_F(DownloadAndInstall, ASignedProgramThatCannotStartIsRolledBack) {
  // The signature matches and the first bytes look like a program, so nothing stops this release
  // before the system is asked to run it.
  const std::string program =
      "\x7f"
      "ELF but truncated";
  const Release release = serve(program, program);
  const auto result = run(release);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error().text(),
              ::testing::MatchesRegex("could not start the new program " +
                                      (scratch.path() / "bin").string() +
                                      "/\\.kelvo-hub\\.update-[0-9A-Za-z]{8}/kelvo-hub: Exec "
                                      "format error"));
  // The old program was back in place when it was restarted, since the exec hook read its content
  // from the path it was given.
  EXPECT_EQ(restarted, std::vector<std::string>{"old program"});
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(read_text(executable), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "bin"), {}), 1);
  const UpdateRecord record = read_update_record(data);
  // The release is remembered as refused, and the reason kept for a later report is the same text
  // the caller received.
  EXPECT_TRUE(record.refuses(release_id(release)));
  ASSERT_EQ(record.unreported.size(), 1u);
  EXPECT_EQ(record.unreported[0].reason, result.error().text());
}

// The build's ceiling: an announced length above it is refused before the body, a body without
// one when it crosses it; nothing is written either way. A release of exactly the ceiling passes.
TEST_F(DownloadAndInstall, AReleaseLargerThanTheCeilingIsRefused) {
  // 1 + 3 + 20000 = 20004 bytes, so the limit set below is 20003, one byte too small.
  const std::string program =
      "\x7f"
      "ELF" +
      std::string(20000, 'p');
  Release release = serve(program, program);
  release.size_limit = program.size() - 1;
  auto announced = run(release);
  ASSERT_FALSE(announced.ok());
  EXPECT_EQ(announced.error().text(), "the response from " + release.download_url + " announces " +
                                          std::to_string(program.size()) +
                                          " bytes, more than the limit of " +
                                          std::to_string(program.size() - 1) + " bytes");
  EXPECT_TRUE(progress.chunks.empty());
  EXPECT_EQ(progress.finished, 0);
  expect_untouched();

  // Without an announced length the limit can only be noticed while reading: 15000 bytes fit under
  // 20003, the remaining 5004 would bring the sum to 20004.
  server.on("/release", server.trickling({program.substr(0, 15000), program.substr(15000)},
                                         std::chrono::milliseconds(20), false));
  auto crossed = run(release);
  ASSERT_FALSE(crossed.ok());
  EXPECT_EQ(crossed.error().text(), "the response from " + release.download_url +
                                        " is longer than the limit of " +
                                        std::to_string(program.size() - 1) + " bytes");
  // The piece that crosses the ceiling is not taken.
  EXPECT_GE(downloaded(), 15000u);
  // The second piece may arrive in parts, some of which still fit, so the sum is only known to lie
  // between 15000 and 20003. The run before recorded no chunks and adds nothing to it.
  EXPECT_LE(downloaded(), program.size() - 1);
  EXPECT_EQ(progress.finished, 0);
  expect_untouched();

  // Drops the chunks of the run before, so that downloaded() counts only the last one.
  progress = {};
  release.size_limit = program.size();
  // A signature for other bytes stops the run right after the download. Getting that error instead
  // of a size error proves that 20004 bytes pass a limit of 20004, without the filler ever being
  // installed.
  release.signature = release_for("other bytes").signature;
  auto at_ceiling = run(release);
  ASSERT_FALSE(at_ceiling.ok());
  EXPECT_EQ(at_ceiling.error().text(), "The signature verification failed");
  EXPECT_EQ(downloaded(), program.size());
}

TEST_F(DownloadAndInstall, AnAcceptHeaderOfTheReleaseIsKept) {
  const std::string& program = shell_program();
  Release release = serve(program, program);
  // Written in lower case on purpose: HTTP header names ignore case, so this entry must take the
  // place of the default Accept value seen in the first test.
  release.headers = {{"accept", "application/x-custom"}};
  ASSERT_TRUE(run(release).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/x-custom");
}

}  // namespace
}  // namespace kelvo
