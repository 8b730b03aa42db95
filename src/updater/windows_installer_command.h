#pragma once
// The program and parameter line that start a Windows installer for an update, and the quoting
// that CommandLineToArgvW reads back.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/installer_kind.h"
#include "updater/release.h"

namespace kelvo {

struct InstallerCommand {
  std::string program;
  std::string parameters;  // one line, items joined with single spaces
};

struct InstallerLaunch {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;  // appended as configured
  std::vector<std::string> start_args;      // this program's arguments after its own path
  bool relaunch = true;                     // ask the installer to start the program again
};

// "{product}-{version}-installer.exe" or ".msi"; kind is Nsis or Msi.
std::string windows_installer_file_name(std::string_view product_name, std::string_view version,
                                        InstallerKind kind);

// The installer among the files of an unpacked archive: the first name (in the order given)
// whose extension is "exe" (NSIS) or "msi" (MSI); none when there is no such file.
std::optional<std::pair<std::string, InstallerKind>> windows_installer_in(
    const std::vector<std::string>& file_names);

// One argument as CommandLineToArgvW reads it back: quoted when empty or holding a blank, a tab
// or "/"; a quote inside gets a backslash, and backslashes before a quote are doubled.
std::string escape_windows_argument(std::string_view argument);

InstallerCommand nsis_installer_command(std::string_view installer_path,
                                        const InstallerLaunch& launch);

// system_root: the SYSTEMROOT environment variable, if set.
InstallerCommand msi_installer_command(std::string_view package_path, const InstallerLaunch& launch,
                                       const std::optional<std::string>& system_root);

}  // namespace kelvo
