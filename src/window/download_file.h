#pragma once
// Where a download is saved: a name of its own in the download folder, never one that is there
// already, so a second download of the same name keeps the first file; written in a private
// folder and moved under that name once complete.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/platform_table.h"

namespace kelvo {

// Where a download goes: `file`, a new empty file reserved under a free name, and `staging`, the
// not yet existing file in a fresh private folder beside it that the engine writes. Only the
// program can put anything there, so the engine never writes through a link planted under the
// reserved name; the finished file then takes that name's place.
struct DownloadPlace {
  std::filesystem::path file;
  std::filesystem::path staging;
};

// The suggested name as one plain file name: no folder part, no control or invisible formatting
// characters (a right-to-left override would show "gpj.exe" as "exe.jpg"), not hidden, not
// longer than a file system takes, and one the system's rules allow; "download" when nothing is
// left.
std::string download_file_name(std::string_view suggested,
                               FileNameRules rules = platform_table().file_names);

// "umsatz-mai.csv" numbered 1 is "umsatz-mai (1).csv"; "archiv.tar.gz" is "archiv (1).tar.gz".
std::string numbered_file_name(std::string_view name, unsigned number);

// Creates a new empty file in `folder` (made when missing) under the first free name of
// download_file_name(suggested), then its numbered forms. Created exclusively: a file that
// appears at the same moment is never taken over.
Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    std::string_view suggested);

// The reserved file and, in a new folder only this user may enter, beside it, the file the
// download is written to (not made yet).
Result<DownloadPlace> reserve_download_place(const std::filesystem::path& folder,
                                             std::string_view suggested);
// Moves the written file over the reserved name (which it replaces, whatever it is now) with the
// permissions the reserved file was given, and removes the private folder.
Result<void> keep_download_file(const DownloadPlace& place);
// Removes the private folder with what was written, and the reserved name.
void drop_download_file(const DownloadPlace& place);

// A PDF by its name (".pdf", any case) and by its first bytes ("%PDF-").
bool is_pdf_file(const std::filesystem::path& file);

}  // namespace kelvo
