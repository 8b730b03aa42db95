#pragma once
// A download from the engine's question where it goes to its end: reserved under a free name in
// the download folder (or, for "save as", reserved beside the file the user chose), kept under
// that name once complete or removed when it fails, then moved onto the chosen file, announced,
// and a PDF handed to the desktop's viewer.

#include <filesystem>
#include <string_view>

#include "platform/web_features.h"
#include "window/download_file.h"

namespace kelvo {

// The desktop's download folder, unless it names none or the home folder itself (as user-dirs
// does when the user removed the folder): then ~/Downloads.
std::filesystem::path download_folder_of(const DesktopFolders& folders);
// The documents folder on the same terms, else the download folder.
std::filesystem::path print_folder_of(const DesktopFolders& folders);

// A top-level response of this media type (a PDF) is saved rather than shown in place of the page.
bool is_opened_outside(std::string_view media_type);
// Whether the saved download is handed to the desktop's viewer: only a PDF by its server's type,
// its saved name and its first bytes. The desktop picks its handler by the name, so anything else
// could start a program; it is only announced.
bool opens_when_done(const std::filesystem::path& file, std::string_view media_type);

class ShellDownloadJob final : public DownloadJob {
 public:
  ShellDownloadJob(std::filesystem::path folder, std::filesystem::path chosen);
  ~ShellDownloadJob() override;
  ShellDownloadJob(const ShellDownloadJob&) = delete;
  ShellDownloadJob& operator=(const ShellDownloadJob&) = delete;

  Result<std::filesystem::path> destination(std::string_view suggested_name) override;
  DownloadEnd end(bool failed, std::string_view media_type) override;

 private:
  std::filesystem::path folder_;
  std::filesystem::path chosen_;  // empty for the download folder
  DownloadPlace place_;           // reserved, ours to remove until it is kept
};

}  // namespace kelvo
