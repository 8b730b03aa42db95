#pragma once
// The hand-off of a program installed from a Debian package: the verified package is checked to
// be the release (package name and version), noted in the update record, and installed by the
// system's package installer through the privileged step (verified_package_install.h): in this
// process when it has root rights, else through pkexec (a polkit prompt). The caller then starts
// the installed program anew, which settles the record.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/download_release.h"
#include "updater/release.h"
#include "updater/run_program.h"
#include "updater/verified_package_install.h"

namespace kelvo {

inline constexpr std::string_view kPkexec = "/usr/bin/pkexec";
// The package this program is installed from, and its program, which runs the privileged step:
// a file only root can change, never the path of whatever runs (which could be the user's).
inline constexpr std::string_view kPackageName = "kelvo-hub";
inline constexpr std::string_view kInstalledProgram = "/usr/bin/kelvo-hub";

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> bytes);

// pkexec running the installed program's privileged step for the package.
ProgramCall pkexec_install_call(const VerifiedPackage& package);

// Whether a package can be installed from this process at all: as root, or through pkexec and
// the installed program.
Result<void> check_deb_installable(bool as_root,
                                   const std::function<bool(const std::filesystem::path&)>& exists);

// What the end of pkexec and the privileged step means. pkexec ends with 126 when the user
// dismissed the prompt and with 127 when no authorisation could be obtained.
Result<void> pkexec_install_outcome(const ProgramExit& exit);

struct DebHandOff {
  std::string product_name;
  std::filesystem::path temp_parent;  // where the package's temporary folder is made
  std::filesystem::path data_folder;  // the update record
  bool as_root = false;
  // As root: where the privileged step makes its private folder.
  std::filesystem::path private_parent = kPrivateParent;
  ProgramRunner run;
};

// The hand-off for this process: the system's temporary folder, its user, run_program.
Result<DebHandOff> current_deb_hand_off(std::string product_name,
                                        std::filesystem::path data_folder);

// Writes the verified package into a fresh temporary folder and has it installed; the folder is
// removed again either way. Success means the new version is installed and noted in the record
// as being installed. A package that is not the release is refused in the record, so it is not
// downloaded again.
Result<void> install_deb_release(std::span<const std::uint8_t> package, const Release& release,
                                 const DebHandOff& hand_off);

// Download, signature check, then install_deb_release: nothing unverified reaches the installer.
Result<void> download_and_install_deb(const Release& release, const DebHandOff& hand_off,
                                      const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishCallback& on_finish);

}  // namespace kelvo
