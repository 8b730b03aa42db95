// The Debian package hand-off: only a verified package that is the release reaches the
// installer, and root installs exactly the verified bytes, from a folder only root can write,
// however the user's copy is changed while the authorisation prompt is open. Packages are real
// (made by dpkg-deb, read by dpkg-deb); pkexec and apt-get are stand-ins that run the privileged
// step here and record what would be installed.

#include "updater/deb_hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_text.h"
#include "https_test_server.h"
#include "scratch_folder.h"
#include "signed_release.h"
#include "updater/update_record.h"

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::HttpsTestServer;
using ::testing::IsEmpty;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Reads in binary so that packages compare byte for byte; a file that cannot be opened gives an
// empty string.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A real package, as dpkg-deb builds it.
std::string make_package(const fs::path& folder, const std::string& name,
                         const std::string& version) {
  // The tree that dpkg-deb packs: DEBIAN/control holds the package's fields, and everything else
  // is installed under the same path from the root. The folder name includes the version, so
  // several versions can be built side by side.
  const fs::path root = folder / (name + "-" + version);
  fs::create_directories(root / "DEBIAN");
  fs::create_directories(root / "usr/bin");
  write_text(root / "DEBIAN/control", "Package: " + name + "\nVersion: " + version +
                                          "\nArchitecture: all\nMaintainer: Test <t@example.de>"
                                          "\nDescription: test package\n");
  write_text(root / "usr/bin" / name, "#!/bin/sh\n");
  const fs::path out = folder / (name + "_" + version + ".deb");
  // --root-owner-group records root as the owner of the packed files, so the build needs no root
  // rights.
  auto built =
      run_program({kPackageReader, {"--root-owner-group", "-b", root.string(), out.string()}, {}});
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(built.ok() && built->exit_code == 0) << (built.ok() ? built->last_line : "");
  return file_bytes(out);
}

TEST(DebHandOff, RecognisesADebianPackageByItsFirstMember) {
  // A Debian package is an ar archive: the 8-byte magic, then a member header that begins with the
  // name debian-binary. The magic alone or another first member is not enough, as the cases below
  // show.
  const std::string start =
      "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n";
  EXPECT_TRUE(is_debian_package(bytes_of(start)));
  for (std::string_view other : {std::string_view(""), std::string_view("!<arch>\n"),
                                 std::string_view("!<arch>\ncontrol.tar.gz  "),
                                 std::string_view("\x7f"
                                                  "ELF\x02\x01\x01"),
                                 std::string_view("PK\x03\x04 a zip")}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(is_debian_package(bytes_of(other)));
  }
}

TEST(DebHandOff, ThePrivilegedStepsArgumentsAreCheckedAndNeverAnOption) {
  // The fields are the SHA-256 in hex, the size in bytes, the package name, the version and the
  // file. The path contains a space and $(b), which must pass through as one unchanged argument
  // because no shell is involved.
  const VerifiedPackage package{std::string(64, 'a'), 5000, "kelvo-hub", "0.2.12",
                                "/tmp/Kelvo Hub-0.2.12-updater-a$(b)/x.deb"};
  const ProgramCall call = pkexec_install_call(package);
  EXPECT_EQ(call.program, "/usr/bin/pkexec");
  EXPECT_THAT(call.arguments,
              ElementsAre("/usr/bin/kelvo-hub", "--install-verified-package", package.sha256,
                          "5000", "kelvo-hub", "0.2.12", package.file.string()));
  // Skips the program and the option in front, leaving the five values the privileged step parses.
  // Parsing must give back the very package the call was built from.
  const std::vector<std::string> arguments(call.arguments.begin() + 2, call.arguments.end());
  EXPECT_EQ(parse_verified_package_arguments(arguments).value(), package);

  // Copies the valid arguments and changes one position, so each refusal below is due to that
  // single value.
  const auto with = [&arguments](std::size_t at, std::string value) {
    auto changed = arguments;
    changed[at] = std::move(value);
    return changed;
  };
  // The digest must be 64 lowercase hex digits and the size plain decimal digits. Name and version
  // may neither start with a hyphen nor contain a slash, and the file must be an absolute path, so
  // no value can be taken for an option.
  const std::vector<std::vector<std::string>> refused = {
      {},
      with(0, std::string(63, 'a')),
      with(0, std::string(64, 'A')),
      with(1, "-1"),
      with(1, "5e3"),
      with(2, "-o"),
      with(2, "kelvo/hub"),
      with(3, "--purge"),
      with(3, "../0.2.12"),
      with(4, "x.deb"),
      with(4, "-o=x.deb"),
  };
  for (const auto& bad : refused) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    EXPECT_FALSE(parse_verified_package_arguments(bad).ok());
  }

  const ProgramCall install = package_install_call("/tmp/root-only/package.deb");
  EXPECT_EQ(install.program, "/usr/bin/apt-get");
  // --no-remove makes apt-get fail rather than remove other packages, and the lock timeout lets it
  // wait up to 120 seconds for another package manager to finish.
  EXPECT_THAT(install.arguments,
              ElementsAre("install", "--yes", "--no-remove", "-o", "DPkg::Lock::Timeout=120",
                          "/tmp/root-only/package.deb"));
  // Nobody can answer configuration questions during the installation, so debconf is told not to
  // ask any.
  EXPECT_THAT(install.extra_environment, ElementsAre("DEBIAN_FRONTEND=noninteractive"));
  EXPECT_FALSE(read_package_field("package.deb", "Package", run_program).ok());
}

TEST(DebHandOff, InstallableAsRootOrThroughPkexecAndTheInstalledProgram) {
  struct Case {
    bool as_root;
    std::vector<fs::path> present;
    std::string error;  // empty: installable
  };
  // Root needs only the installer. Any other user also needs pkexec and the installed program that
  // pkexec starts, and the error names the one that is missing.
  const std::vector<Case> cases = {
      {true, {"/usr/bin/apt-get"}, ""},
      {false, {"/usr/bin/apt-get", "/usr/bin/pkexec", "/usr/bin/kelvo-hub"}, ""},
      {false,
       {"/usr/bin/apt-get", "/usr/bin/kelvo-hub"},
       "installing a package needs root rights, and /usr/bin/pkexec is missing"},
      {false,
       {"/usr/bin/apt-get", "/usr/bin/pkexec"},
       "installing a package needs the installed program /usr/bin/kelvo-hub, which is missing"},
      {true, {"/usr/bin/pkexec"}, "the package installer /usr/bin/apt-get is missing"},
  };
  for (const auto& c : cases) {
    // Whether a file exists is asked through this function, so the result does not depend on what
    // the test machine has installed.
    const auto result = check_deb_installable(c.as_root, [&c](const fs::path& file) {
      return std::find(c.present.begin(), c.present.end(), file) != c.present.end();
    });
    EXPECT_EQ(result.ok() ? "" : result.error().text(), c.error);
  }
}

TEST(DebHandOff, TheEndOfPkexecAndThePrivilegedStepDecidesTheOutcome) {
  struct Case {
    ProgramExit exit;
    std::string error;  // empty: installed
  };
  // pkexec itself uses 126 for a dismissed request and 127 for a refused one. Status 3 carries a
  // finished message that is passed on unchanged, while another status such as 1 gets the status
  // and the last output line wrapped into a new message. A process ended by a signal has no exit
  // status.
  const std::vector<Case> cases = {
      {{0, 0, "Setting up kelvo-hub (0.2.12) ..."}, ""},
      {{126, 0, ""}, "the installation was not authorised: the request was dismissed"},
      {{127, 0, "Error executing command as another user: Not authorized"},
       "the installation was not authorised: Error executing command as another user: Not "
       "authorized"},
      {{3, 0, "the package installer failed with exit status 100: E: Unable to correct problems"},
       "the package installer failed with exit status 100: E: Unable to correct problems"},
      {{1, 0, "Segmentation fault"},
       "the installation failed with exit status 1: Segmentation fault"},
      {{std::nullopt, 9, "Unpacking"}, "the installation was ended by signal 9"},
  };
  for (const auto& c : cases) {
    const auto result = pkexec_install_outcome(c.exit);
    EXPECT_EQ(result.ok() ? "" : result.error().text(), c.error);
  }
  EXPECT_EQ(package_installer_outcome({100, 0, "E: held broken packages"}).error().text(),
            "the package installer failed with exit status 100: E: held broken packages");
  EXPECT_EQ(package_installer_outcome({std::nullopt, 9, ""}).error().text(),
            "the package installer was ended by signal 9");
}

// Runs the whole path from download to installation. The test server serves a package,
// download_and_install_deb checks it, and each program it wants to start goes through run(), which
// plays pkexec and apt-get. Tests steer it through prompt_answer, while_prompt_open and
// installer_exit, then look at calls, installed and the update record.
class DebInstall : public ::testing::Test {
 protected:
  DebInstall() {
    fs::create_directories(private_parent);
    fs::create_directories(user_temp);
    hand_off.product_name = "Kelvo Hub";
    hand_off.temp_parent = user_temp;
    hand_off.data_folder = scratch.path() / "data";
    hand_off.private_parent = private_parent;
    hand_off.as_root = false;
    // Routes every program start of the hand-off to the fixture, so nothing on the machine is
    // installed and no real prompt appears.
    hand_off.run = [this](const ProgramCall& call) { return run(call); };
  }

  // dpkg-deb runs; apt-get records the package it was given; pkexec, once the prompt has been
  // answered, runs what it was asked to run, as root would.
  Result<ProgramExit> run(const ProgramCall& call) {
    // Notes the program with its first argument, such as "/usr/bin/dpkg-deb --field". Nested calls
    // made by the privileged step pass through here too and are noted as well.
    calls.push_back(call.program.string() +
                    (call.arguments.empty() ? "" : " " + call.arguments[0]));
    if (call.program == kPackageReader) return run_program(call);
    if (call.program == kPackageInstaller) {
      // The package is the last argument of the apt-get call. Its bytes are read now because the
      // folder is removed once the installation ends.
      const fs::path file = call.arguments.back();
      installed.push_back({file, file_bytes(file)});
      return installer_exit;
    }
    if (call.program != kPkexec || call.arguments.empty()) return Error("unexpected program");
    // A preset answer stands for a prompt that was not granted, so the privileged step must not
    // run.
    if (prompt_answer) return *prompt_answer;
    // The last argument is the user's copy of the package. The hook runs after the download was
    // checked and before the privileged step opens the file, which is the moment the tests want to
    // change it.
    if (while_prompt_open) while_prompt_open(call.arguments.back());
    // Strips pkexec itself: its first argument becomes the program and the rest become that
    // program's arguments.
    const ProgramCall as_root{
        call.arguments[0], {call.arguments.begin() + 1, call.arguments.end()}, {}};
    if (as_root.program != kInstalledProgram) return run(as_root);
    if (as_root.arguments.empty() || as_root.arguments[0] != kInstallVerifiedPackageOption)
      return Error("unexpected arguments");
    const std::vector<std::string> rest(as_root.arguments.begin() + 1, as_root.arguments.end());
    auto verified = parse_verified_package_arguments(rest);
    // The privileged step is a process of its own in real use, so its errors travel back only as
    // an exit status and a line of output; both failures here are turned into that form.
    if (!verified.ok()) return ProgramExit{kVerifiedInstallFailed, 0, verified.error().text()};
    // The step gets the private parent for its own copy, and the same run(), so its apt-get call
    // is recorded like the others.
    auto done = install_verified_package(
        *verified, {private_parent, [this](const ProgramCall& inner) { return run(inner); }});
    return done.ok() ? ProgramExit{0, 0, ""}
                     : ProgramExit{kVerifiedInstallFailed, 0, done.error().text()};
  }

  Release release_for(const std::string& signed_bytes) {
    return testing::signed_release(keys, server.url("/kelvo-hub.deb"), signed_bytes,
                                   HttpsTestServer::certificate_pem());
  }

  // Passing different bytes for served and signed_bytes gives a download whose signature does not
  // match. The announced version is 0.2.12 in either case.
  Result<void> download_and_install(const std::string& served, const std::string& signed_bytes) {
    // served is captured by value because the server calls the handler later, from outside this
    // function.
    server.on("/kelvo-hub.deb", [served](const httplib::Request&, httplib::Response& response) {
      response.set_content(served, "application/vnd.debian.binary-package");
    });
    return download_and_install_deb(release_for(signed_bytes), hand_off, nullptr, nullptr);
  }

  UpdateRecord record() const { return read_update_record(hand_off.data_folder); }
  // Signs the same bytes again and takes the id of that release, so comparisons with the record
  // need the id to come out equal for both signings.
  ReleaseId release_id_of(const std::string& signed_bytes) {
    return release_id(release_for(signed_bytes));
  }

  // Neither the downloaded copy nor root's copy may remain, whether the installation worked or
  // failed.
  void expect_nothing_left() const {
    EXPECT_TRUE(fs::is_empty(user_temp));
    EXPECT_TRUE(fs::is_empty(private_parent));
  }

  struct Installed {
    fs::path path;
    std::string bytes;
  };

  HttpsTestServer server;
  MinisignKeyPair keys = generate_minisign_key_pair();
  ScratchFolder scratch;
  // Members are initialised in the order they are declared, so scratch must stand before the paths
  // built from it, and packages before package.
  fs::path private_parent = scratch.path() / "root";
  fs::path user_temp = scratch.path() / "user-tmp";
  fs::path packages = scratch.path() / "packages";
  // Built in a folder apart from user_temp and private_parent, so the package files do not disturb
  // expect_nothing_left().
  const std::string package = make_package(packages, "kelvo-hub", "0.2.12");
  DebHandOff hand_off;
  ProgramExit installer_exit{0, 0, ""};
  // Empty means the request was authorised and the privileged step runs.
  std::optional<ProgramExit> prompt_answer;
  std::function<void(const fs::path& user_file)> while_prompt_open;
  std::vector<std::string> calls;
  std::vector<Installed> installed;
};

TEST_F(DebInstall, RootInstallsTheVerifiedBytesFromAFolderOnlyRootCanWrite) {
  // Both routes must end the same way: with as_root the step runs directly, without it through the
  // played pkexec.
  for (bool as_root : {false, true}) {
    SCOPED_TRACE(as_root ? "as root" : "through pkexec");
    hand_off.as_root = as_root;
    installed.clear();
    ASSERT_TRUE(download_and_install(package, package).ok());
    // Exactly one installer call; a second one would mean the package was handed over twice.
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].bytes, package);
    // An absolute path in a fresh folder of the private parent, made with mode 0700.
    EXPECT_TRUE(installed[0].path.is_absolute());
    EXPECT_EQ(installed[0].path.parent_path().parent_path(), private_parent);
    EXPECT_TRUE(installed[0].path.parent_path().filename().string().starts_with(
        "kelvo-hub-0.2.12-updater-"));
    // The restarted program settles the release: noted as being installed.
    EXPECT_EQ(record().installing, release_id_of(package));
    expect_nothing_left();
  }
}

TEST_F(DebInstall, APackageChangedWhileThePromptIsOpenIsNeverInstalled) {
  const std::string other = make_package(packages, "kelvo-hub", "0.2.11");
  // make_package has already left the 0.2.11 package at this path; the link case points there.
  const fs::path elsewhere = packages / "kelvo-hub_0.2.11.deb";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string error_start;
  };
  // Each change happens after the signature check, so only a second check of root's own copy can
  // notice it.
  const std::vector<Case> cases = {
      {"another package in its place",
       [&](const fs::path& file) {
         fs::remove(file);
         write_text(file, other);
       },
       "the package changed after its signature was checked"},
      {"the same size, other bytes",
       [&](const fs::path& file) {
         std::string bytes = package;
         // Flipping one bit keeps the size equal, so only the digest can tell the two files apart.
         bytes[bytes.size() / 2] ^= 1;
         write_text(file, bytes);
       },
       "the package changed after its signature was checked"},
      {"a link to another package",
       [&](const fs::path& file) {
         fs::remove(file);
         // The link is not followed: the error says the file could not be read, not that its
         // content changed, although the target is a readable package.
         fs::create_symlink(elsewhere, file);
       },
       "could not read " + scratch.path().string()},
      {"cut short", [&](const fs::path& file) { fs::resize_file(file, 100); },
       "the package changed after its signature was checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed.clear();
    while_prompt_open = c.change;
    const auto result = download_and_install(package, package);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().text().starts_with(c.error_start)) << result.error().text();
    // The installer must not have been called at all; failing afterwards would be too late.
    EXPECT_THAT(installed, IsEmpty());
    // Not the release's fault: it is neither refused nor left as being installed.
    EXPECT_EQ(record(), UpdateRecord{});
    expect_nothing_left();
  }
}

TEST_F(DebInstall, ASignedPackageThatIsNotTheReleaseIsRefusedBeforeAnyPrompt) {
  struct Case {
    std::string name;
    std::string version;
  };
  // An older version, a prerelease (in Debian versions ~ sorts before the plain 0.2.12) and
  // another package name. The match must therefore be exact in both name and version.
  for (const Case& c : {Case{"kelvo-hub", "0.2.11"}, Case{"kelvo-hub", "0.2.12~rc1"},
                        Case{"other-tool", "0.2.12"}}) {
    SCOPED_TRACE(c.name + " " + c.version);
    const std::string wrong = make_package(packages, c.name, c.version);
    calls.clear();
    // The wrong package is served and signed alike, so the signature check passes and the refusal
    // comes from the package's own fields.
    const auto result = download_and_install(wrong, wrong);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "the package is " + c.name + " " + c.version +
                                         ", not kelvo-hub 0.2.12 as the release says");
    // Two field reads, for name and version, and nothing after them: neither pkexec nor apt-get
    // was started.
    EXPECT_THAT(calls, ElementsAre("/usr/bin/dpkg-deb --field", "/usr/bin/dpkg-deb --field"));
    // Refused: the next check passes over it instead of downloading it again.
    EXPECT_TRUE(record().refuses(release_id_of(wrong)));
    // The release was refused before the installation began, so it must not be noted as being
    // installed.
    EXPECT_EQ(record().installing, std::nullopt);
    expect_nothing_left();
  }
}

TEST_F(DebInstall, AFailedOrRefusedInstallationLeavesNoteNorFiles) {
  struct Case {
    std::optional<ProgramExit> prompt;
    ProgramExit installer;
    std::string error;
  };
  // In the first case the prompt is dismissed and the installer value is not used. In the second
  // the prompt is granted and apt-get fails with 100; its message must come back through the
  // privileged step unaltered.
  const std::vector<Case> cases = {
      {ProgramExit{126, 0, ""},
       {0, 0, ""},
       "the installation was not authorised: the request was dismissed"},
      {std::nullopt,
       {100, 0, "E: Unable to correct problems, you have held broken packages."},
       "the package installer failed with exit status 100: E: Unable to correct problems, you "
       "have held broken packages."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    prompt_answer = c.prompt;
    installer_exit = c.installer;
    const auto result = download_and_install(package, package);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), c.error);
    // A dismissed prompt or a failed installer does not count against the release, so the record
    // is empty and the release can be offered again.
    EXPECT_EQ(record(), UpdateRecord{});
    expect_nothing_left();
  }
}

TEST_F(DebInstall, ATamperedOrForeignReleaseNeverReachesTheInstaller) {
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 1;
  // The server sends the changed bytes while the signature covers the original package, so the
  // check after the download fails.
  const auto wrong = download_and_install(tampered, package);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), "The signature verification failed");

  // Signed, but a program rather than a package.
  const std::string program =
      "\x7f"
      "ELF program";
  // Here the signature is valid for the bytes served; the refusal comes from the check of the
  // package format that follows.
  const auto foreign = download_and_install(program, program);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error().text(),
            "invalid updater binary format: the release is not a Debian package");

  // Covers both attempts above: not even dpkg-deb was started on these bytes.
  EXPECT_THAT(calls, IsEmpty());
  expect_nothing_left();
}

TEST_F(DebInstall, AnInstallerThatCannotStartIsAFailedInstallation) {
  // Replaces the fixture's run(). dpkg-deb still works, so the package passes its checks and the
  // hand-off gets as far as pkexec, which then yields an error instead of an exit status.
  hand_off.run = [this](const ProgramCall& call) -> Result<ProgramExit> {
    if (call.program == kPackageReader) return run_program(call);
    return Error("could not start /usr/bin/pkexec: No such file or directory");
  };
  const auto result = download_and_install(package, package);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "could not start /usr/bin/pkexec: No such file or directory");
  // The note that an installation is under way must be gone again, since no program ran that could
  // have finished it.
  EXPECT_EQ(record(), UpdateRecord{});
  expect_nothing_left();
}

}  // namespace
}  // namespace kelvo
