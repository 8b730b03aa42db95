/*
 * Turns a suggested name into a plain file name and manages the file's life on disk. Reserving
 * creates an empty file under the first free name, then a randomly named folder beside it for the
 * data. The caller writes to the staging path and then either keeps the download, which moves it
 * over the reserved file, or drops it, which deletes both. The two paths travel together in a
 * DownloadPlace, and the private folder is found again as the staging path's parent.
 */
#include "window/download_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/new_file.h"
#include "base/secure_random.h"
#include "base/utf8.h"

namespace kelvo {
namespace {

// Well below NAME_MAX (255 bytes), leaving room for " (9999)".
constexpr std::size_t kLongestName = 200;
// The plain name is number 0, so up to 10000 names are tried.
constexpr unsigned kMostNumbers = 9999;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte left out; while it continues a character, the cut moves back. "aé"
  // (61 C3 A9) cut to 2 bytes becomes "a".
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension starts: the last dot that is not the first character, taking ".tar" with
// it for compressed archives.
std::size_t extension_start(std::string_view name) {
  // In "archiv.tar.gz" the last dot is at 10 and ".tar" stands before it, so the result is 6. With
  // no extension it is the name's length, which makes the extension empty.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".tar") return dot - 4;
  return dot;
}

// Unicode's format characters (general category Cf): invisible, and some turn the text around.
struct CodePointRange {
  char32_t first;
  char32_t last;
};
constexpr CodePointRange kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_character(char32_t c) {
  return std::any_of(
      std::begin(kFormatCharacters), std::end(kFormatCharacters),
      [c](const CodePointRange& range) { return c >= range.first && c <= range.last; });
}

// Controls of both ranges and the line and paragraph separators break a name into lines.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool is_forbidden_on_windows(char32_t c) {
  // The range check comes first because the cast narrows: U+013C would turn into 0x3C, "<".
  return c < 0x80 &&
         std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, whatever follows a dot and in
// any case; the superscript digits count as digits there.
bool is_windows_device_name(std::string_view name) {
  // "con .txt" is cut at the dot, loses its space and is judged as "CON".
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  if (base.size() < 4 || (base.substr(0, 3) != "COM" && base.substr(0, 3) != "LPT")) return false;
  // The superscript digits take two bytes in UTF-8, so they are compared as strings.
  std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" ||
         digit == "\u00B2" || digit == "\u00B3";
}

constexpr std::string_view kStagingPrefix = ".kelvo-download-";

std::string random_hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t value = secure_random_u64();
  std::string text;
  // Takes the lowest four bits first and keeps zeros, so the text has 16 digits for any value.
  for (int i = 0; i < 16; ++i, value >>= 4) text += kDigits[value & 0xF];
  return text;
}

}  // namespace

// The order matters. Invisible characters go before dots and spaces are trimmed, since they could
// cover one at either end; the device check needs the trimmed name; the length comes last, so that
// an added "_" is counted.
std::string download_file_name(std::string_view suggested, FileNameRules rules) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested = suggested.substr(slash + 1);
  std::string name;
  for (char32_t c : decode_utf8_with_replacement(suggested)) {
    if (is_format_character(c)) continue;
    if (is_control(c) || (rules == FileNameRules::windows && is_forbidden_on_windows(c))) c = '_';
    append_utf8(name, c);
  }
  // Trailing spaces and dots are lost or confusing on other systems; leading dots hide the file.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  if (name.empty()) return "download";
  if (rules == FileNameRules::windows && is_windows_device_name(name)) name.insert(0, "_");
  if (name.size() > kLongestName) {
    std::size_t ext = extension_start(name);
    std::string extension = name.substr(ext);
    // An extension over 100 bytes is dropped, which also keeps the subtraction below from
    // wrapping. With ".pdf" a 250-byte stem is cut to 196 bytes.
    if (extension.size() > kLongestName / 2) extension.clear();
    // The cut is a view into a temporary string that lives until the end of this statement, so it
    // must be copied here.
    name = std::string(cut_utf8(name.substr(0, ext), kLongestName - extension.size())) + extension;
  }
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  std::size_t ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(number) + ")" +
         std::string(name.substr(ext));
}

Result<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                    std::string_view suggested) {
  std::error_code folder_made;
  std::filesystem::create_directories(folder, folder_made);
  if (folder_made)
    return Error("could not create " + folder.string() + ": " + folder_made.message());
  const std::string name = download_file_name(suggested);
  for (unsigned number = 0; number <= kMostNumbers; ++number) {
    auto file = folder / (number == 0 ? name : numbered_file_name(name, number));
    auto made = create_new_empty_file(file);
    if (!made.ok()) return made.error();
    // False moves on to the next number; an error has already ended the search.
    if (*made) return file;
  }
  return Error("no free name for " + name + " in " + folder.string());
}

Result<DownloadPlace> reserve_download_place(const std::filesystem::path& folder,
                                             std::string_view suggested) {
  auto file = reserve_download_file(folder, suggested);
  if (!file.ok()) return file.error();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto staging = folder / (std::string(kStagingPrefix) + random_hex());
    auto made = create_new_folder(staging);
    if (!made.ok()) {
      // Without a private folder the download cannot go ahead, so the empty reserved file is taken
      // away again.
      std::error_code ignored;
      std::filesystem::remove(*file, ignored);
      return made.error();
    }
    // The staged file has the reserved file's name, inside the private folder.
    if (*made) return DownloadPlace{*file, staging / file->filename()};
  }
  std::error_code ignored;
  std::filesystem::remove(*file, ignored);
  return Error("no free name for a private folder in " + folder.string());
}

// The staging path must come from reserve_download_place(), because its whole parent folder is
// deleted. That happens whether or not the move worked, and only the move's outcome is returned.
Result<void> keep_download_file(const DownloadPlace& place) {
  std::error_code error;
  // The permissions any new file of the user's gets, as the reserved one got them.
  const auto reserved = std::filesystem::symlink_status(place.file, error);
  // symlink_status() does not follow links, so a link now standing at the reserved name passes on
  // no permissions. They are set before the move, so that the file arrives with them.
  if (!error && std::filesystem::is_regular_file(reserved))
    std::filesystem::permissions(place.staging, reserved.permissions(), error);
  auto moved = move_into_place(place.staging, place.file);
  std::filesystem::remove_all(place.staging.parent_path(), error);
  return moved;
}

// Not for use after a successful keep_download_file(): the reserved name then holds the finished
// download. Errors are ignored.
void drop_download_file(const DownloadPlace& place) {
  std::error_code ignored;
  std::filesystem::remove_all(place.staging.parent_path(), ignored);
  std::filesystem::remove(place.file, ignored);
}

// The name is tested first, so other files are not opened. A file that cannot be opened or has
// fewer than 5 bytes fails the count below and is no PDF.
bool is_pdf_file(const std::filesystem::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".pdf") return false;
  constexpr std::string_view kSignature = "%PDF-";
  std::array<char, kSignature.size()> start{};
  std::ifstream in(file, std::ios::binary);
  in.read(start.data(), start.size());
  return in.gcount() == static_cast<std::streamsize>(start.size()) &&
         std::string_view(start.data(), start.size()) == kSignature;
}

}  // namespace kelvo
