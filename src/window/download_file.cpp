#include "window/download_file.h"

#include <system_error>

#include "base/new_file.h"

namespace kelvo {
namespace {

// Well below NAME_MAX (255 bytes), leaving room for " (9999)".
constexpr std::size_t kLongestName = 200;
constexpr unsigned kMostNumbers = 9999;

// Cuts UTF-8 text to at most `bytes` bytes without splitting a character.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Where the extension starts: the last dot that is not the first character, taking ".tar" with
// it for compressed archives.
std::size_t extension_start(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".tar") return dot - 4;
  return dot;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested = suggested.substr(slash + 1);
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7F) ? '_' : c;
  }
  // Trailing spaces and dots are lost or confusing on other systems; leading dots hide the file.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  std::size_t first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  if (name.empty()) return "download";
  if (name.size() > kLongestName) {
    std::size_t ext = extension_start(name);
    std::string extension = name.substr(ext);
    if (extension.size() > kLongestName / 2) extension.clear();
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
    if (*made) return file;
  }
  return Error("no free name for " + name + " in " + folder.string());
}

}  // namespace kelvo
