#pragma once
// How a verified release is installed, decided by the bundle type the program was built for.

#include <string_view>

#include "base/result.h"

namespace kelvo {

enum class InstallRoute {
  ReplaceProgram,  // the program replaces its own file (the portable build)
  DebPackage,      // the system's package installer installs the release ("deb")
};

InstallRoute install_route(std::string_view bundle_type);

// Whether the route can install anything from this process, asked before a download; the
// failure says why not.
Result<void> check_install_route_here(InstallRoute route);

}  // namespace kelvo
