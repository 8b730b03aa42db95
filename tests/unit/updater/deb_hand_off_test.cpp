// The Debian package hand-off: the installer's command line, what its end means, and that only a
// verified package in a fresh folder ever reaches it.

#include "updater/deb_hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "https_test_server.h"
#include "scratch_folder.h"
#include "updater/minisign_sign.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::HttpsTestServer;
using testing::ScratchFolder;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The start of a real package: the ar magic, then the header of the member "debian-binary".
const std::string kPackage =
    "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n" +
    std::string(5000, 'd');

TEST(DebHandOff, RecognisesADebianPackageByItsFirstMember) {
  EXPECT_TRUE(is_debian_package(bytes_of(kPackage)));
  for (std::string_view other : {std::string_view(""), std::string_view("!<arch>\n"),
                                 std::string_view("!<arch>\ncontrol.tar.gz  "),
                                 std::string_view("\x7f"
                                                  "ELF\x02\x01\x01"),
                                 std::string_view("PK\x03\x04 a zip")}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(is_debian_package(bytes_of(other)));
  }
}

TEST(DebHandOff, CommandLineIsAnArgumentVectorWithPkexecUnlessRoot) {
  // Blanks and shell characters in the path stay one argument: nothing parses it again.
  const fs::path package = "/tmp/Kelvo Hub-0.2.12-updater-a$(b)/Kelvo Hub-0.2.12-installer.deb";
  const std::vector<std::string> install = {
      "install", "--yes", "--no-remove", "-o", "DPkg::Lock::Timeout=120", package.string()};

  const ProgramCall as_root = deb_install_call(package, true);
  EXPECT_EQ(as_root.program, "/usr/bin/apt-get");
  EXPECT_EQ(as_root.arguments, install);
  EXPECT_THAT(as_root.extra_environment, ElementsAre("DEBIAN_FRONTEND=noninteractive"));

  const ProgramCall as_user = deb_install_call(package, false);
  EXPECT_EQ(as_user.program, "/usr/bin/pkexec");
  std::vector<std::string> through_pkexec = {"/usr/bin/apt-get"};
  through_pkexec.insert(through_pkexec.end(), install.begin(), install.end());
  EXPECT_EQ(as_user.arguments, through_pkexec);
}

TEST(DebHandOff, InstallableAsRootOrThroughPkexec) {
  struct Case {
    bool as_root;
    std::vector<fs::path> present;
    std::string error;  // empty: installable
  };
  const std::vector<Case> cases = {
      {true, {"/usr/bin/apt-get"}, ""},
      {false, {"/usr/bin/apt-get", "/usr/bin/pkexec"}, ""},
      {false,
       {"/usr/bin/apt-get"},
       "installing a package needs root rights, and /usr/bin/pkexec is missing"},
      {true, {"/usr/bin/pkexec"}, "the package installer /usr/bin/apt-get is missing"},
  };
  for (const auto& c : cases) {
    const auto result = check_deb_installable(c.as_root, [&c](const fs::path& file) {
      return std::find(c.present.begin(), c.present.end(), file) != c.present.end();
    });
    EXPECT_EQ(result.ok() ? "" : result.error().text(), c.error);
  }
}

TEST(DebHandOff, TheInstallersEndDecidesTheOutcome) {
  struct Case {
    ProgramExit exit;
    bool through_pkexec;
    std::string error;  // empty: installed
  };
  const std::vector<Case> cases = {
      {{0, 0, "Setting up kelvo-hub (0.2.12) ..."}, true, ""},
      {{126, 0, ""}, true, "the installation was not authorised: the request was dismissed"},
      {{127, 0, "Error executing command as another user: Not authorized"},
       true,
       "the installation was not authorised: Error executing command as another user: Not "
       "authorized"},
      // Without pkexec these numbers are the installer's own.
      {{126, 0, ""}, false, "the package installer failed with exit status 126"},
      {{100, 0, "E: Unable to correct problems, you have held broken packages."},
       false,
       "the package installer failed with exit status 100: E: Unable to correct problems, you "
       "have held broken packages."},
      {{std::nullopt, 9, "Unpacking"}, false, "the package installer was ended by signal 9"},
  };
  for (const auto& c : cases) {
    const auto result = deb_install_outcome(c.exit, c.through_pkexec);
    EXPECT_EQ(result.ok() ? "" : result.error().text(), c.error);
  }
}

class DebInstall : public ::testing::Test {
 protected:
  DebInstall() {
    hand_off.product_name = "Kelvo Hub";
    hand_off.temp_parent = scratch.path();
    hand_off.as_root = false;
    hand_off.run = [this](const ProgramCall& call) -> Result<ProgramExit> {
      calls.push_back(call);
      // The package is in place while the installer runs.
      std::ifstream in(call.arguments.back(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      installed.push_back(content.str());
      return installer_exit;
    };
  }

  Release release_for(const std::string& signed_bytes) {
    Release release;
    release.version = "0.2.12";
    release.download_url = server.url("/kelvo-hub.deb");
    release.extra_trusted_cert_pem = HttpsTestServer::certificate_pem();
    release.signature = base64_encode(
        signature_file(sign_minisign(keys, bytes_of(signed_bytes), SignatureAlgorithm::Prehashed,
                                     "timestamp:1\tversion:0.2.12", "signature from test key")));
    release.pubkey = base64_encode(public_key_file(keys.public_key));
    return release;
  }

  Result<void> download_and_install(const std::string& served, const std::string& signed_bytes) {
    server.on("/kelvo-hub.deb", [served](const httplib::Request&, httplib::Response& response) {
      response.set_content(served, "application/vnd.debian.binary-package");
    });
    return download_and_install_deb(release_for(signed_bytes), hand_off, nullptr, nullptr);
  }

  HttpsTestServer server;
  MinisignKeyPair keys = generate_minisign_key_pair();
  ScratchFolder scratch;
  DebHandOff hand_off;
  ProgramExit installer_exit{0, 0, ""};
  std::vector<ProgramCall> calls;
  std::vector<std::string> installed;
};

TEST_F(DebInstall, AVerifiedPackageIsInstalledFromAFreshFolderThatIsRemovedAfterwards) {
  ASSERT_TRUE(download_and_install(kPackage, kPackage).ok());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "/usr/bin/pkexec");
  const fs::path package = calls[0].arguments.back();
  EXPECT_EQ(package.parent_path().parent_path(), scratch.path());
  EXPECT_TRUE(package.parent_path().filename().string().starts_with("Kelvo Hub-0.2.12-updater-"));
  EXPECT_EQ(package.filename(), "Kelvo Hub-0.2.12-installer.deb");
  EXPECT_THAT(installed, ElementsAre(kPackage));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(DebInstall, ARefusedAuthorisationIsAFailedInstallationAndLeavesNothing) {
  installer_exit = {126, 0, ""};
  const auto result = download_and_install(kPackage, kPackage);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(),
            "the installation was not authorised: the request was dismissed");
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(DebInstall, ATamperedOrForeignReleaseNeverReachesTheInstaller) {
  std::string tampered = kPackage;
  tampered.back() = 'X';
  const auto wrong = download_and_install(tampered, kPackage);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "The signature verification failed");

  // Signed, but a program rather than a package.
  const std::string program =
      "\x7f"
      "ELF program";
  const auto foreign = download_and_install(program, program);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().text(),
            "invalid updater binary format: the release is not a Debian package");

  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(DebInstall, AnInstallerThatCannotStartIsAFailedInstallation) {
  hand_off.run = [](const ProgramCall&) -> Result<ProgramExit> {
    return Error("could not start /usr/bin/pkexec: No such file or directory");
  };
  const auto result = download_and_install(kPackage, kPackage);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "could not start /usr/bin/pkexec: No such file or directory");
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
}  // namespace kelvo
