#pragma once
// The Windows hand-off of a downloaded release: its installer (an NSIS program, an MSI package,
// or either inside a ZIP) goes into a fresh temporary folder and is started with the command
// line for the install mode, and the program ends so that the installer can replace it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/download_release.h"
#include "updater/release.h"
#include "updater/windows_installer_command.h"

namespace kelvo {

struct WindowsHandOff {
  std::string product_name;
  std::filesystem::path temp_parent;       // the system's temporary folder
  std::vector<std::string> start_args;     // this program's arguments after its own path
  std::optional<std::string> system_root;  // SYSTEMROOT, where msiexec is found
  // Where the update record lives (the local data folder); none keeps no record.
  std::optional<std::filesystem::path> record_folder;
  // Runs the clean-up, starts the installer and ends the process; returns only on failure.
  std::function<Result<void>(const InstallerCommand&)> start_installer;
};

// Writes the installer and starts it, with the release noted in the update record as being
// installed, so that the next start can tell whether the installer put it in place. Returns only
// on failure, and then nothing written stays behind; after a start the temporary folder stays for
// the installer.
Result<void> hand_to_windows_installer(std::span<const std::uint8_t> release_file,
                                       const Release& release, const WindowsHandOff& hand_off);

Result<void> download_and_install(const Release& release, const WindowsHandOff& hand_off,
                                  const DownloadChunkCallback& on_chunk,
                                  const DownloadFinishCallback& on_finish);

}  // namespace kelvo
