// Download, verification and hand-off of a release served by a real HTTPS server on loopback.

#include "updater/download_and_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "https_test_server.h"
#include "scratch_folder.h"
#include "test_files.h"
#include "updater/minisign_sign.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;

using testing::read_text;
using testing::ScratchFolder;
using testing::zip_of;

struct Progress {
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> chunks;
  int finished = 0;
  std::size_t chunks_at_finish = 0;
};

class DownloadAndInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch.path() / "tmp");
    fs::create_directory(scratch.path() / "bin");
    executable = scratch.path() / "bin" / "kelvo-hub";
    std::ofstream(executable) << "old program";
    ::chmod(executable.c_str(), 0755);
    target.product_name = "Kelvo Hub";
    target.temp_parent = scratch.path() / "tmp";
    target.self_replace.executable = executable;
    target.self_replace.arguments = {executable.string()};
    target.self_replace.before_exit = [this] { ++cleanups; };
    target.self_replace.exec = [this](const fs::path& program, const std::vector<std::string>&) {
      // Nothing may be left for later: after a real exec no destructor runs.
      EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
      started.push_back(read_text(program));
      return success();
    };
  }

  // Serves the file at /release with a signature for it (or for other bytes).
  Release serve(const std::string& file, const std::string& signed_bytes) {
    server.on("/release", [file](const httplib::Request&, httplib::Response& response) {
      response.set_content(file, "application/octet-stream");
    });
    return release_for(signed_bytes);
  }
  Release release_for(const std::string& signed_bytes) {
    Release release;
    release.version = "0.2.12";
    release.download_url = server.url("/release");
    release.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
    const std::vector<std::uint8_t> bytes(signed_bytes.begin(), signed_bytes.end());
    release.signature = base64_encode(
        signature_file(sign_minisign(keys, bytes, SignatureAlgorithm::Prehashed,
                                     "timestamp:1\tversion:0.2.12", "signature from test key")));
    release.pubkey = base64_encode(public_key_file(keys.public_key));
    return release;
  }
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
  void expect_untouched() {
    EXPECT_EQ(read_text(executable), "old program");
    EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "bin"), {}), 1);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(cleanups, 0);
  }

  HttpsTestServer server;
  MinisignKeyPair keys = generate_minisign_key_pair();
  ScratchFolder scratch;
  fs::path executable;
  InstallTarget target;
  Progress progress;
  int cleanups = 0;
  std::vector<std::string> started;
};

TEST_F(DownloadAndInstall, ASignedProgramReplacesTheRunningOneAndIsStarted) {
  std::string program =
      "\x7f"
      "ELF";
  program += std::string(300000, 'p');
  const Release release = serve(program, program);
  ASSERT_TRUE(run(release).ok());

  EXPECT_EQ(started, std::vector<std::string>{program});
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(read_text(executable), program);
  EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
  EXPECT_EQ(downloaded(), program.size());
  for (const auto& chunk : progress.chunks) EXPECT_EQ(chunk.second, program.size());
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(progress.chunks_at_finish, progress.chunks.size());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(requests[0].header("User-Agent"), "shell-updater/2.14.1");
}

TEST_F(DownloadAndInstall, WithoutContentLengthThereIsNoTotal) {
  const std::string program =
      "\x7f"
      "ELF one two three";
  server.on("/release", server.trickling({"\x7f"
                                          "ELF one",
                                          " two", " three"},
                                         std::chrono::milliseconds(20), false));
  ASSERT_TRUE(run(release_for(program)).ok());
  ASSERT_GE(progress.chunks.size(), 1u);
  for (const auto& chunk : progress.chunks) EXPECT_EQ(chunk.second, std::nullopt);
  EXPECT_EQ(downloaded(), program.size());
  EXPECT_EQ(progress.finished, 1);
}

TEST_F(DownloadAndInstall, AFailedStatusIsReportedAndNothingIsWritten) {
  server.respond("/release", 403, "no", "text/plain");
  Release release = release_for("whatever");
  auto result = run(release);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "`Download request failed with status: 403 Forbidden`");
  EXPECT_TRUE(progress.chunks.empty());
  EXPECT_EQ(progress.finished, 0);
  expect_untouched();
}

TEST_F(DownloadAndInstall, ABrokenConnectionFailsWithTheClientsMessage) {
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
  EXPECT_EQ(progress.finished, 1);
  expect_untouched();
}

TEST_F(DownloadAndInstall, WindowsInstallersAndUnknownFilesAreRefusedHere) {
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
  const std::string program =
      "\x7f"
      "ELF zipped program";
  const std::string archive = zip_of({{"README.txt", "read me"}, {"kelvo-hub", program}});
  ASSERT_TRUE(run(serve(archive, archive)).ok());
  EXPECT_EQ(started, std::vector<std::string>{program});
  EXPECT_EQ(read_text(executable), program);
  EXPECT_TRUE(fs::is_empty(scratch.path() / "tmp"));
}

TEST_F(DownloadAndInstall, AZipWithoutAProgramFailsAndItsFolderIsRemoved) {
  const std::string archive = zip_of({{"notes.txt", "only text"}});
  auto result = run(serve(archive, archive));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "binary for the current target not found in the archive");
  expect_untouched();
}

TEST_F(DownloadAndInstall, AZipWithAnEscapingEntryFailsAndWritesNothingOutside) {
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

TEST_F(DownloadAndInstall, AnAcceptHeaderOfTheReleaseIsKept) {
  const std::string program =
      "\x7f"
      "ELF";
  Release release = serve(program, program);
  release.headers = {{"accept", "application/x-custom"}};
  ASSERT_TRUE(run(release).ok());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Accept"), "application/x-custom");
}

}  // namespace
}  // namespace kelvo
