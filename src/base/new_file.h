#pragma once
// Files and folders made anew: creation fails when the name is taken, so nothing that is already
// there (or a link planted there) is ever followed or overwritten. Only this user may read them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.h"

namespace kelvo {

class NewFile {
 public:
  // Fails when the name exists or the file cannot be made.
  static Result<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  Result<void> write(std::span<const std::uint8_t> bytes);
  Result<void> write(std::string_view text);
  // Exactly these permissions, whatever the process's mask. On Windows the file keeps the ones
  // it inherited from its folder: the folders this program writes to are the user's own.
  Result<void> set_permissions(std::filesystem::perms permissions);
  // Flushes the file to the disk, then closes it.
  Result<void> sync_and_close();
  // Closes it; a failure here can be a failed write.
  Result<void> close();

  const std::filesystem::path& path() const { return path_; }

 private:
  NewFile(std::filesystem::path path, std::intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}
  void release() noexcept;

  std::filesystem::path path_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE
};

// True when the folder was made, false when the name is taken.
Result<bool> create_new_folder(const std::filesystem::path& path);

// An empty file for the user to keep (a download): true when it was made, false when the name is
// taken. Unlike NewFile it gets the permissions any new file of the user's gets.
Result<bool> create_new_empty_file(const std::filesystem::path& path);

// Puts `replacement` in the place of `target` in one step, replacing it: a reader sees the old
// file or the new one, never a mix. The move is on the disk when this returns.
Result<void> move_into_place(const std::filesystem::path& replacement,
                             const std::filesystem::path& target);

}  // namespace kelvo
