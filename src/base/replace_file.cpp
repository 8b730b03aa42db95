/*
 * Writes the new content to a temporary file in the same folder, then renames it over the old one.
 * The steps run in a fixed order, each only if the one before succeeded, and a failure removes the
 * temporary file.
 */
#include "base/replace_file.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "base/new_file.h"
#include "base/path_text.h"
#include "base/secure_random.h"

namespace kelvo {
namespace {

// Hidden beside the file, under a name nobody else picks.
std::filesystem::path temporary_name(const std::filesystem::path& file) {
  // ".new-" is 5 characters, the number 16 hex digits and the NUL one more: 22 of the 24 bytes.
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".new-%016llx",
                static_cast<unsigned long long>(secure_random_u64()));
  // += joins without a separator, so "conf/a.json" becomes "conf/.a.json.new-" plus the digits.
  // Staying in the same folder keeps the later rename within one file system.
  std::filesystem::path name = ".";
  name += file.filename();
  name += suffix;
  return file.parent_path() / name;
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                          std::filesystem::perms permissions) {
  auto made = NewFile::create(temporary_name(file));
  // Nothing is removed here: if the name was taken, that file belongs to someone else.
  if (!made.ok()) return made.error();
  const auto temp = made->path();
  Result<void> done = made->write(bytes);
  if (done.ok()) done = made->set_permissions(permissions);
  // The data reaches the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (done.ok()) done = made->sync_and_close();
  if (done.ok()) done = move_into_place(temp, file);
  if (!done.ok()) {
    made = Error("");  // closed before it is removed
    std::error_code ignored;
    // A failed removal is ignored so that the caller gets the first error.
    std::filesystem::remove(temp, ignored);
  }
  return done;
}

Result<void> replace_file(const std::filesystem::path& file, std::string_view text,
                          std::filesystem::perms permissions) {
  return replace_file(file,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      permissions);
}

Result<void> replace_file_creating_folder(const std::filesystem::path& file, std::string_view text,
                                          std::filesystem::perms permissions) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error)
    return Error("could not create " + utf8_of(file.parent_path()) + ": " + error.message());
  return replace_file(file, text, permissions);
}

}  // namespace kelvo
