/*
 * Maps a bundle type to one of two ways of installing, then tests whether that way can work from
 * this process: the package route is asked with the root status and a test for executable files,
 * the other with the path of the running file.
 */
#include "updater/install_route.h"

#include <unistd.h>

#include <filesystem>

#include "updater/deb_hand_off.h"
#include "updater/replaceable_program.h"

namespace kelvo {

InstallRoute install_route(std::string_view bundle_type) {
  return bundle_type == "deb" ? InstallRoute::DebPackage : InstallRoute::ReplaceProgram;
}

Result<void> check_install_route_here(InstallRoute route) {
  if (route == InstallRoute::DebPackage) {
    return check_deb_installable(::geteuid() == 0, [](const std::filesystem::path& file) {
      return ::access(file.c_str(), X_OK) == 0;
    });
  }
  std::error_code error;
  // The kernel keeps this link pointing at the running file, so the path does not depend on how
  // the program was started.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error("could not find the running program: " + error.message());
  return check_program_replaceable(executable);
}

}  // namespace kelvo
