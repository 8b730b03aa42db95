#include "platform/gtk/web_extension_folder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

extern "C" const char kelvo_web_extension_start[];
extern "C" const char kelvo_web_extension_end[];

// The extension's bytes, placed by the assembler so no conversion step is needed.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global kelvo_web_extension_start\n"
    ".hidden kelvo_web_extension_start\n"
    "kelvo_web_extension_start:\n"
    ".incbin \"" KELVO_WEB_EXTENSION_FILE
    "\"\n"
    ".global kelvo_web_extension_end\n"
    ".hidden kelvo_web_extension_end\n"
    "kelvo_web_extension_end:\n"
    ".previous\n");

namespace kelvo {
namespace {

std::string_view extension_bytes() {
  return {kelvo_web_extension_start,
          static_cast<std::size_t>(kelvo_web_extension_end - kelvo_web_extension_start)};
}

// FNV-1a: a name that changes with the content, so a newer program never overwrites a file
// that a running web process has loaded.
std::string content_name(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool holds_exactly(const std::filesystem::path& file, std::string_view bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string content(bytes.size() + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // One byte more is asked for than expected, so a longer file reads past `bytes.size()`.
  if (in.bad() || static_cast<std::size_t>(in.gcount()) != bytes.size()) return false;
  return std::string_view(content.data(), bytes.size()) == bytes;
}

constexpr std::string_view kFolderPrefix = "web-extension-";

// Folders of earlier builds, left by updates. A web process that still maps one keeps its pages
// after the unlink, so they can go at once.
void remove_other_builds(const std::filesystem::path& parent, const std::filesystem::path& keep) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kFolderPrefix) && entry.path() != keep && entry.is_directory(error))
      std::filesystem::remove_all(entry.path(), error);
  }
}

Result<std::filesystem::path> place_extension(const std::filesystem::path& folder,
                                              std::string_view bytes) {
  const auto file = folder / "libkelvo-top-level-guard.so";
  // A file of the right size may still be damaged: only the very bytes count.
  if (holds_exactly(file, bytes)) return folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Error("cannot create " + folder.string() + ": " + error.message());

  // Written whole under another name first: a web process must never load half a library.
  const auto partial = folder / (".partial-" + std::to_string(::getpid()));
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(partial, error);
      return Error("cannot write " + partial.string());
    }
  }
  std::filesystem::rename(partial, file, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return Error("cannot place " + file.string());
  }
  return folder;
}

}  // namespace

Result<std::filesystem::path> install_web_extension(const std::filesystem::path& parent) {
  const std::string_view bytes = extension_bytes();
  if (bytes.empty()) return Error("the program carries no web extension");
  const auto folder = parent / (std::string(kFolderPrefix) + content_name(bytes));
  auto placed = place_extension(folder, bytes);
  if (placed.ok()) remove_other_builds(parent, folder);
  return placed;
}

}  // namespace kelvo
