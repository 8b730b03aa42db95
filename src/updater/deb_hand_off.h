#pragma once
// The hand-off of a program installed from a Debian package: the verified package is installed
// by the system's package installer, with root rights obtained through pkexec (a polkit prompt)
// unless this process has them already. The caller then starts the installed program anew.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/download_and_install.h"
#include "updater/release.h"
#include "updater/run_program.h"

namespace kelvo {

inline constexpr std::string_view kPackageInstaller = "/usr/bin/apt-get";
inline constexpr std::string_view kPkexec = "/usr/bin/pkexec";

// A Debian binary package: an ar archive whose first member is "debian-binary".
bool is_debian_package(std::span<const std::uint8_t> bytes);

// The installer's command line for a package file. apt-get rather than dpkg, so that what a new
// version newly depends on is installed with it; it never removes another package for it.
ProgramCall deb_install_call(const std::filesystem::path& package, bool as_root);

// Whether a package can be installed from this process at all: as root, or through pkexec.
Result<void> check_deb_installable(bool as_root,
                                   const std::function<bool(const std::filesystem::path&)>& exists);

// What the installer's end means. pkexec ends with 126 when the user dismissed the prompt and
// with 127 when no authorisation could be obtained.
Result<void> deb_install_outcome(const ProgramExit& exit, bool through_pkexec);

struct DebHandOff {
  std::string product_name;
  std::filesystem::path temp_parent;  // where the package's temporary folder is made
  bool as_root = false;
  ProgramRunner run;
};

// The hand-off for this process: the system's temporary folder, its user, run_program.
Result<DebHandOff> current_deb_hand_off(std::string product_name);

// Writes the verified package into a fresh temporary folder and has it installed; the folder is
// removed again either way. Success means the new version is installed.
Result<void> install_deb_release(std::span<const std::uint8_t> package, const Release& release,
                                 const DebHandOff& hand_off);

// Download, signature check, then install_deb_release: nothing unverified reaches the installer.
Result<void> download_and_install_deb(const Release& release, const DebHandOff& hand_off,
                                      const DownloadChunkCallback& on_chunk,
                                      const DownloadFinishCallback& on_finish);

}  // namespace kelvo
