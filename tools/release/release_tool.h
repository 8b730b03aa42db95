#pragma once
// kelvo-release: minisign-compatible key generation, signing and verification of release files,
// and writing the release manifest.

#include <iosfwd>
#include <string>
#include <vector>

namespace kelvo {

// args without the program name. Exit codes: 0 success, 1 failure, 2 wrong usage.
int run_release_tool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace kelvo
