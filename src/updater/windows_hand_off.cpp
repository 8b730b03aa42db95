#include "updater/windows_hand_off.h"

#include <algorithm>

#include "base/new_file.h"
#include "base/path_text.h"
#include "updater/installer_kind.h"
#include "updater/update_record.h"
#include "updater/updater_temp_folder.h"
#include "updater/zip_extract.h"

namespace kelvo {
namespace {

struct Installer {
  std::filesystem::path file;
  // For a ZIP this is the kind of the installer found inside, so the command line is built for
  // that file and not for the archive.
  InstallerKind kind;
};

// The files at the top of the folder, by name.
std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // An unreadable folder gives an empty list, which write_installer reports as no installer found.
  // Subfolders are not searched.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error)) names.push_back(utf8_of(entry.path().filename()));
  // Directory order is unspecified and windows_installer_in takes the first match, so sorting
  // makes the choice repeatable. Order is by byte: "Setup.exe" comes before "a.msi".
  std::sort(names.begin(), names.end());
  return names;
}

Result<Installer> write_installer(std::span<const std::uint8_t> release_file, InstallerKind kind,
                                  const std::filesystem::path& folder, const Release& release,
                                  const WindowsHandOff& hand_off) {
  if (kind == InstallerKind::Zip) {
    auto extracted = extract_zip(release_file, folder);
    if (!extracted.ok()) return extracted.error();
    const auto found = windows_installer_in(file_names(folder));
    if (!found) return Error("binary for the current target not found in the archive");
    return Installer{folder / path_of(found->first), found->second};
  }
  const auto file =
      folder / path_of(windows_installer_file_name(hand_off.product_name, release.version, kind));
  auto out = NewFile::create(file);
  if (!out.ok()) return out.error();
  auto written = out->write(release_file);
  // The file is closed before it is started, and a failed close counts as a failed write.
  if (written.ok()) written = out->close();
  if (!written.ok()) return written.error();
  return Installer{file, kind};
}

// An installer that did not start installed nothing: the next start has nothing to settle.
void forget_installing(const std::filesystem::path& folder) {
  // Clears one field of the stored record and keeps the rest. A failed write is ignored, so the
  // caller still gets the error of the failed start.
  UpdateRecord record = read_update_record(folder);
  record.installing.reset();
  static_cast<void>(write_update_record(folder, record));
}

}  // namespace

Result<void> hand_to_windows_installer(std::span<const std::uint8_t> release_file,
                                       const Release& release, const WindowsHandOff& hand_off) {
  const auto kind = detect_installer_kind(release_file);
  if (!kind || *kind == InstallerKind::Elf) return Error("invalid updater binary format");

  auto folder =
      UpdaterTempFolder::create(hand_off.temp_parent, hand_off.product_name, release.version);
  if (!folder.ok()) return folder.error();
  auto installer = write_installer(release_file, *kind, folder->path(), release, hand_off);
  if (!installer.ok()) return installer.error();

  InstallerLaunch launch;
  launch.install_mode = release.windows.install_mode;
  launch.installer_args = release.windows.installer_args;
  launch.start_args = hand_off.start_args;
  launch.relaunch = true;
  const std::string file = utf8_of(installer->file);
  const InstallerCommand command = installer->kind == InstallerKind::Msi
                                       ? msi_installer_command(file, launch, hand_off.system_root)
                                       : nsis_installer_command(file, launch);
  if (hand_off.record_folder) {
    // Noted before the start because a successful start does not return. If the note cannot be
    // written, the installer is not started.
    UpdateRecord record = read_update_record(*hand_off.record_folder);
    record.installing = release_id(release);
    if (auto noted = write_update_record(*hand_off.record_folder, record); !noted.ok())
      return noted;
  }
  // A started installer ends this process, and the folder stays for it; a failed start returns
  // here and the folder goes.
  auto started = hand_off.start_installer(command);
  if (!started.ok() && hand_off.record_folder) forget_installing(*hand_off.record_folder);
  return started;
}

Result<void> download_and_install(const Release& release, const WindowsHandOff& hand_off,
                                  const DownloadChunkCallback& on_chunk,
                                  const DownloadFinishCallback& on_finish) {
  return download_and_hand_off(release, on_chunk, on_finish,
                               [&](std::span<const std::uint8_t> file) {
                                 return hand_to_windows_installer(file, release, hand_off);
                               });
}

}  // namespace kelvo
