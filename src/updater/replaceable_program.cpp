/*
 * Finds out whether this user can replace a program's file by creating and removing a trial file
 * in the same folder, then checking ownership if the folder is sticky. The program's own file is
 * only looked at.
 */
#include "updater/replaceable_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_descriptor.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

Error cannot_replace(const std::filesystem::path& executable, std::string_view reason) {
  return Error("the program cannot replace its own file " + executable.string() + ": " +
               std::string(reason));
}

}  // namespace

Result<void> check_program_replaceable(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  struct stat file {};
  struct stat folder_status {};
  if (::stat(executable.c_str(), &file) != 0 || ::stat(folder.c_str(), &folder_status) != 0)
    return cannot_replace(executable, std::strerror(errno));

  // A real trial rather than permission bits: read-only mounts, ACLs and security modules say
  // no only when asked.
  const auto trial = folder / ("." + executable.filename().string() + ".probe-" +
                               UpdaterTempFolder::random_suffix());
  // O_EXCL makes the open fail if the name exists, so the trial does not open or later remove a
  // file that was already there.
  FileDescriptor fd(::open(trial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return cannot_replace(executable, std::strerror(errno));
  fd.close_now();
  ::unlink(trial.c_str());

  const uid_t user = ::geteuid();
  // A sticky folder may let anyone create files, yet only root or the owner of the file or folder
  // can rename or delete one, so the trial alone would pass. With mode 1777, user 1000 and both
  // owned by root, the check fails here.
  if ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
      folder_status.st_uid != user)
    return cannot_replace(executable, "the folder is sticky and the file belongs to another user");
  return success();
}

}  // namespace kelvo
