#include "updater/deb_hand_off.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "updater/update_record.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::string_view kFirstMember = "debian-binary";
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += ": " + detail;
  return text;
}

Result<void> write_package(const std::filesystem::path& file,
                           std::span<const std::uint8_t> package) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package.data()),
            static_cast<std::streamsize>(package.size()));
  // Closed before the test because the last buffered bytes are written only now. A disk that fills
  // up at this point would go unnoticed if the stream were tested earlier.
  out.close();
  if (!out) return Error("could not write " + file.string());
  return success();
}

// The record around the hand-off: read anew each time, since only this step writes it now.
void note_in_record(const std::filesystem::path& folder,
                    const std::function<void(UpdateRecord&)>& change) {
  UpdateRecord record = read_update_record(folder);
  change(record);
  // The result is dropped on purpose: a record that cannot be written does not stop the
  // installation.
  static_cast<void>(write_update_record(folder, record));
}

Result<void> hand_over(const VerifiedPackage& package, const DebHandOff& hand_off) {
  // With root rights the privileged step is called directly and its result needs no translation.
  // Otherwise it runs as another process, and only its exit status and last line tell what
  // happened.
  if (hand_off.as_root)
    return install_verified_package(package, {hand_off.private_parent, hand_off.run});
  auto exit = hand_off.run(pkexec_install_call(package));
  if (!exit.ok()) return exit.error();
  return pkexec_install_outcome(*exit);
}

}  // namespace

bool is_debian_package(std::span<const std::uint8_t> bytes) {
  // The length is tested first, so a short file is refused and not read past its end. The magic
  // takes 8 bytes, so the 13 characters of the name are compared at bytes 8 to 20, and anything
  // under 21 bytes fails.
  const auto starts = [&bytes](std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The first member's header follows the magic; its name field is 16 bytes, padded.
  return starts(0, kArMagic) && starts(kArMagic.size(), kFirstMember);
}

ProgramCall pkexec_install_call(const VerifiedPackage& package) {
  // pkexec takes the program to run as its first argument and passes it the rest, so the installed
  // program's path must stay in front of the option and the package's arguments.
  std::vector<std::string> arguments = {std::string(kInstalledProgram),
                                        std::string(kInstallVerifiedPackageOption)};
  for (auto& argument : verified_package_arguments(package))
    arguments.push_back(std::move(argument));
  return {std::filesystem::path(kPkexec), std::move(arguments), {}};
}

Result<void> check_deb_installable(
    bool as_root, const std::function<bool(const std::filesystem::path&)>& exists) {
  if (!exists(kPackageInstaller))
    return Error("the package installer " + std::string(kPackageInstaller) + " is missing");
  // Root needs neither pkexec nor the installed program, so the two checks below apply to other
  // users only.
  if (as_root) return success();
  if (!exists(kPkexec))
    return Error("installing a package needs root rights, and " + std::string(kPkexec) +
                 " is missing");
  if (!exists(kInstalledProgram))
    return Error("installing a package needs the installed program " +
                 std::string(kInstalledProgram) + ", which is missing");
  return success();
}

Result<void> pkexec_install_outcome(const ProgramExit& exit) {
  // Without an exit code the process was ended by a signal. This has to be handled before the code
  // is read, as the optional is empty then.
  if (!exit.exit_code)
    return Error("the installation was ended by signal " + std::to_string(exit.signal));
  const int code = *exit.exit_code;
  if (code == 0) return success();
  if (code == kPkexecDismissed)
    return Error("the installation was not authorised: the request was dismissed");
  if (code == kPkexecNotAuthorised)
    return Error(with_detail("the installation was not authorised", exit.last_line));
  // The privileged step's own failure, in the words it uses when this process is root.
  if (code == kVerifiedInstallFailed && !exit.last_line.empty()) return Error(exit.last_line);
  // Also reached when the privileged step failed without a last line, so the user still gets a
  // number. Status 9 with no last line reads "the installation failed with exit status 9".
  return Error(with_detail("the installation failed with exit status " + std::to_string(code),
                           exit.last_line));
}

Result<DebHandOff> current_deb_hand_off(std::string product_name,
                                        std::filesystem::path data_folder) {
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  // Skipped after a failure, so that one test below covers both calls and reports the error of the
  // one that failed. The path is made absolute because install_deb_release refuses a relative one.
  if (!error) temp = std::filesystem::absolute(temp, error);
  if (error) return Error("could not find the temporary folder: " + error.message());
  DebHandOff hand_off;
  hand_off.product_name = std::move(product_name);
  hand_off.temp_parent = std::move(temp);
  hand_off.data_folder = std::move(data_folder);
  // The effective user decides, since that is whose rights the process acts with.
  hand_off.as_root = ::geteuid() == 0;
  hand_off.run = run_program;
  return hand_off;
}

Result<void> install_deb_release(std::span<const std::uint8_t> package, const Release& release,
                                 const DebHandOff& hand_off) {
  if (!is_debian_package(package))
    return Error("invalid updater binary format: the release is not a Debian package");
  if (!hand_off.temp_parent.is_absolute())
    return Error("the temporary folder " + hand_off.temp_parent.string() + " is not absolute");
  // Kept in this function's scope until the end: the package file lies in it, and the identity
  // check and the installer both need the file while they run.
  auto folder =
      UpdaterTempFolder::create(hand_off.temp_parent, hand_off.product_name, release.version);
  if (!folder.ok()) return folder.error();
  const auto file =
      folder->path() / (hand_off.product_name + "-" + release.version + "-installer.deb");
  if (auto written = write_package(file, package); !written.ok()) return written;

  const ReleaseId id = release_id(release);
  // Before anyone is asked for a password: a signed package of another name or version would
  // otherwise be installed, or loop (installed, restarted, offered again).
  if (auto identity = check_package_identity(file, kPackageName, release.version, hand_off.run);
      !identity.ok()) {
    note_in_record(hand_off.data_folder, [&id](UpdateRecord& record) { record.refuse(id); });
    return identity;
  }
  // The restarted program settles it: another version there refuses the release.
  note_in_record(hand_off.data_folder, [&id](UpdateRecord& record) { record.installing = id; });
  // Digest and size are taken from the bytes in memory, which are the ones that were verified, and
  // not from the file read back from disk.
  const VerifiedPackage verified{sha256_hex(package), package.size(), std::string(kPackageName),
                                 release.version, file};
  auto installed = hand_over(verified, hand_off);
  // After a failure the old version is still in place. If the note stayed, the next start would
  // find a version other than the noted one and refuse the release, so clearing it lets the user
  // try again. After a success the note must stay for the restarted program to settle.
  if (!installed.ok())
    note_in_record(hand_off.data_folder, [](UpdateRecord& record) { record.installing.reset(); });
  return installed;
}

Result<void> download_and_install_deb(const Release& release, const DebHandOff& hand_off,
                                      const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishCallback& on_finish) {
  return download_and_hand_off(release, on_chunk, on_finish,
                               [&](std::span<const std::uint8_t> package) {
                                 return install_deb_release(package, release, hand_off);
                               });
}

}  // namespace kelvo
