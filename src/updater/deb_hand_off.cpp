#include "updater/deb_hand_off.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr std::string_view kFirstMember = "debian-binary";
// Waits for another package tool (an automatic upgrade, say) rather than failing at once.
constexpr std::string_view kLockTimeoutSeconds = "120";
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
  out.close();
  if (!out) return Error("could not write " + file.string());
  return success();
}

}  // namespace

bool is_debian_package(std::span<const std::uint8_t> bytes) {
  const auto starts = [&bytes](std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // The first member's header follows the magic; its name field is 16 bytes, padded.
  return starts(0, kArMagic) && starts(kArMagic.size(), kFirstMember);
}

ProgramCall deb_install_call(const std::filesystem::path& package, bool as_root) {
  std::vector<std::string> install = {"install",
                                      "--yes",
                                      "--no-remove",
                                      "-o",
                                      "DPkg::Lock::Timeout=" + std::string(kLockTimeoutSeconds),
                                      package.string()};
  if (as_root) {
    return {std::filesystem::path(kPackageInstaller),
            std::move(install),
            {"DEBIAN_FRONTEND=noninteractive"}};
  }
  std::vector<std::string> arguments = {std::string(kPackageInstaller)};
  arguments.insert(arguments.end(), install.begin(), install.end());
  return {std::filesystem::path(kPkexec), std::move(arguments), {}};
}

Result<void> check_deb_installable(
    bool as_root, const std::function<bool(const std::filesystem::path&)>& exists) {
  if (!exists(kPackageInstaller))
    return Error("the package installer " + std::string(kPackageInstaller) + " is missing");
  if (!as_root && !exists(kPkexec))
    return Error("installing a package needs root rights, and " + std::string(kPkexec) +
                 " is missing");
  return success();
}

Result<void> deb_install_outcome(const ProgramExit& exit, bool through_pkexec) {
  if (!exit.exit_code)
    return Error("the package installer was ended by signal " + std::to_string(exit.signal));
  const int code = *exit.exit_code;
  if (code == 0) return success();
  if (through_pkexec && code == kPkexecDismissed)
    return Error("the installation was not authorised: the request was dismissed");
  if (through_pkexec && code == kPkexecNotAuthorised)
    return Error(with_detail("the installation was not authorised", exit.last_line));
  return Error(with_detail("the package installer failed with exit status " + std::to_string(code),
                           exit.last_line));
}

Result<DebHandOff> current_deb_hand_off(std::string product_name) {
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) return Error("could not find the temporary folder: " + error.message());
  return DebHandOff{std::move(product_name), std::move(temp), ::geteuid() == 0, run_program};
}

Result<void> install_deb_release(std::span<const std::uint8_t> package, const Release& release,
                                 const DebHandOff& hand_off) {
  if (!is_debian_package(package))
    return Error("invalid updater binary format: the release is not a Debian package");
  auto folder =
      UpdaterTempFolder::create(hand_off.temp_parent, hand_off.product_name, release.version);
  if (!folder.ok()) return folder.error();
  const auto file =
      folder->path() / (hand_off.product_name + "-" + release.version + "-installer.deb");
  if (auto written = write_package(file, package); !written.ok()) return written;

  const ProgramCall call = deb_install_call(file, hand_off.as_root);
  auto exit = hand_off.run(call);
  if (!exit.ok()) return exit.error();
  return deb_install_outcome(*exit, !hand_off.as_root);
}

Result<void> download_and_install_deb(const Release& release, const DebHandOff& hand_off,
                                      const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishCallback& on_finish) {
  auto package = download_release(release, on_chunk, on_finish);
  if (!package.ok()) return package.error();
  return install_deb_release(*package, release, hand_off);
}

}  // namespace kelvo
