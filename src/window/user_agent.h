#pragma once
// The user agent of the web view and of the hub probe.

#include <string>

#include "base/semver.h"

namespace kelvo {

// A fixed Edge-on-Windows text with "KelvoHub/<version>" appended; it never follows the real
// engine's version, so the hub sees the same agent on every machine.
std::string shell_user_agent(const SemVer& version);

}  // namespace kelvo
