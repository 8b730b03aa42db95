#include "updater/zip_extract.h"

#include <zip.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/new_file.h"

namespace kelvo {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::string zip_error_text(zip_error_t* error) {
  return std::string("the update archive is damaged: ") + zip_error_strerror(error);
}

// An error record of our own (libzip keeps those of archives and entries itself).
class OwnZipError {
 public:
  OwnZipError() { zip_error_init(&error_); }
  OwnZipError(const OwnZipError&) = delete;
  OwnZipError& operator=(const OwnZipError&) = delete;
  ~OwnZipError() { zip_error_fini(&error_); }
  zip_error_t* get() { return &error_; }

 private:
  zip_error_t error_;
};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// False when the entry would leave the folder. Backslashes
// count as separators too, as they do for the Windows program.
bool stays_inside(std::string_view name) {
  if (name.empty() || is_separator(name.front())) return false;
  // A drive ("C:x") or, on Windows, an alternate data stream of a file ("setup.exe:x").
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The file type bits of a Unix mode, as ZIP archives made on Unix keep it in the upper half of
// the external attributes.
constexpr zip_uint32_t kUnixFileType = 0170000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & kUnixFileType) == kUnixSymbolicLink;
}

Result<void> write_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target) {
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return Error(zip_error_text(zip_get_error(archive)));
  auto out = NewFile::create(target);
  if (!out.ok()) return out.error();
  std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return Error(zip_error_text(zip_file_get_error(entry.get())));
    if (got == 0) break;
    auto written = out->write(std::span(buffer.data(), static_cast<std::size_t>(got)));
    if (!written.ok()) return written;
  }
  return out->close();
}

}  // namespace

Result<void> extract_zip(std::span<const std::uint8_t> archive_bytes,
                         const std::filesystem::path& folder) {
  OwnZipError error;
  std::unique_ptr<zip_source_t, SourceFree> source(
      zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, error.get()));
  if (!source) return Error(zip_error_text(error.get()));
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get()));
  if (!archive) return Error(zip_error_text(error.get()));
  source.release();  // the archive owns it now

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
    if (!raw_name) return Error(zip_error_text(zip_get_error(archive.get())));
    const std::string name = raw_name;
    if (!stays_inside(name)) {
      return Error("the update archive entry `" + name + "` would land outside its folder");
    }
    if (is_symbolic_link(archive.get(), index)) {
      return Error("the update archive entry `" + name + "` is a symbolic link");
    }
    std::string relative = name;
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    // Entry names are UTF-8; a narrow path would be read in the Windows code page.
    const std::filesystem::path target =
        folder / std::filesystem::path(std::u8string(relative.begin(), relative.end()));
    std::error_code made;
    if (relative.back() == '/') {
      std::filesystem::create_directories(target, made);
      if (made) return Error("could not create " + target.string() + ": " + made.message());
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), made);
    if (made) return Error("could not create " + target.string() + ": " + made.message());
    auto written = write_entry(archive.get(), index, target);
    if (!written.ok()) return written;
  }
  return success();
}

}  // namespace kelvo
