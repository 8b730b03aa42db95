/*
 * Carries a download from its reservation to its end and picks the folders for downloads and
 * prints. destination() reserves a place and gives out its staging path; end() then keeps or drops
 * that place and builds the notice. A non-empty place_.file marks a reservation this job still has
 * to clean up.
 */
#include "window/download_job.h"

#include <cctype>
#include <system_error>
#include <utility>

#include "window/notices.h"

namespace kelvo {

std::filesystem::path download_folder_of(const DesktopFolders& folders) {
  if (!folders.downloads.empty() && folders.downloads != folders.home) return folders.downloads;
  return folders.home / "Downloads";
}

std::filesystem::path print_folder_of(const DesktopFolders& folders) {
  if (!folders.documents.empty() && folders.documents != folders.home) return folders.documents;
  return download_folder_of(folders);
}

bool is_opened_outside(std::string_view media_type) {
  std::string essence;
  // Without a semicolon find gives npos and substr takes the whole text; "Application/PDF; x=1" is
  // reduced to "application/pdf".
  for (char c : media_type.substr(0, media_type.find(';'))) {
    if (c != ' ' && c != '\t')
      essence += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return essence == "application/pdf";
}

bool opens_when_done(const std::filesystem::path& file, std::string_view media_type) {
  return is_opened_outside(media_type) && is_pdf_file(file);
}

ShellDownloadJob::ShellDownloadJob(std::filesystem::path folder, std::filesystem::path chosen)
    : folder_(std::move(folder)), chosen_(std::move(chosen)) {}

ShellDownloadJob::~ShellDownloadJob() {
  // Only a job destroyed before end() still holds a place, since end() empties place_.
  if (!place_.file.empty()) drop_download_file(place_);
}

// A place the user chose is taken only once the download is complete, so a failed download does
// not cost the file the user agreed to replace.
Result<std::filesystem::path> ShellDownloadJob::destination(std::string_view suggested_name) {
  // A repeated call gives up the earlier reservation. place_ is cleared first, so if the new
  // reservation fails the destructor does not drop the old one again.
  if (!place_.file.empty()) drop_download_file(std::exchange(place_, {}));
  auto place = chosen_.empty()
                   ? reserve_download_place(folder_, suggested_name)
                   : reserve_download_place(chosen_.parent_path(), chosen_.filename().string());
  if (!place.ok()) return place.error();
  place_ = *place;
  return place_.staging;
}

DownloadEnd ShellDownloadJob::end(bool failed, std::string_view media_type) {
  DownloadPlace place = std::exchange(place_, {});
  const std::filesystem::path& reserved = place.file;
  Result<void> kept = success();
  if (!failed && !reserved.empty()) kept = keep_download_file(place);
  // An end without a reservation counts as failed too. The error text stays empty unless keeping
  // the file was what failed.
  if (failed || reserved.empty() || !kept.ok()) {
    // The engine removes what it wrote; the reserved name and the private folder are ours.
    if (!reserved.empty()) drop_download_file(place);
    std::string name = !chosen_.empty()    ? chosen_.filename().string()
                       : !reserved.empty() ? reserved.filename().string()
                                           : std::string();
    return {kept.ok() ? std::string() : kept.error().text(), std::nullopt,
            download_failed_notice(name)};
  }
  std::filesystem::path file = reserved;
  // If the chosen name was free, the reserved file may already bear it and no move is needed.
  if (!chosen_.empty() && chosen_ != file) {
    std::error_code error;
    std::filesystem::rename(file, chosen_, error);
    // When the move fails the download stays under its reserved name, and the notice gives that
    // path.
    if (!error) file = chosen_;
  }
  std::optional<std::filesystem::path> open;
  if (opens_when_done(file, media_type)) open = file;
  return {{}, open, download_finished_notice(file)};
}

}  // namespace kelvo
