#pragma once
// The step of the Debian package route that runs with root rights. The unprivileged program
// writes the verified package into its own folder, where any process of the same user could
// swap it before root reads it; so root copies it into a folder only root can write, checks the
// copy against the verified bytes (size and SHA-256) and against the release (package name and
// version), and gives the package installer only that copy, by its absolute path.
//
// Run in the program itself when it has root rights, else as
// `pkexec /usr/bin/kelvo-hub --install-verified-package <sha256> <size> <name> <version> <file>`.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/run_program.h"

namespace kelvo {

inline constexpr std::string_view kInstallVerifiedPackageOption = "--install-verified-package";
inline constexpr std::string_view kPackageInstaller = "/usr/bin/apt-get";
inline constexpr std::string_view kPackageReader = "/usr/bin/dpkg-deb";
// Where root makes its private folder. Sticky, so nobody else can move root's folder away and put
// another in its place; the caller's environment (TMPDIR) is not trusted here.
inline constexpr std::string_view kPrivateParent = "/tmp";
// The privileged step ended with its own failure; the last line it wrote says which. The package
// installer's statuses (0, 100) and pkexec's (126, 127) are never this.
inline constexpr int kVerifiedInstallFailed = 3;

struct VerifiedPackage {
  std::string sha256;  // of the verified bytes, lower-case hex
  std::uint64_t size = 0;
  std::string name;            // the package the release must be
  std::string version;         // the release's version
  std::filesystem::path file;  // absolute: where the unprivileged side wrote the bytes
  bool operator==(const VerifiedPackage&) const = default;
};

// SHA-256 of the bytes as lower-case hex.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The arguments after the program's path, and back. Parsing refuses anything that could be read
// as an option or a path of another kind: a relative file, a name or version outside Debian's
// characters, a digest that is not 64 hex digits.
std::vector<std::string> verified_package_arguments(const VerifiedPackage& package);
Result<VerifiedPackage> parse_verified_package_arguments(std::span<const std::string> arguments);

// Reads one control field of a package file with dpkg-deb; the file must be absolute.
Result<std::string> read_package_field(const std::filesystem::path& package, std::string_view field,
                                       const ProgramRunner& run);

// Whether the package file is the one the release names; the failure says what it is instead.
Result<void> check_package_identity(const std::filesystem::path& package, std::string_view name,
                                    std::string_view version, const ProgramRunner& run);

// The installer's command line for a package file (absolute, so never read as an option).
// apt-get rather than dpkg, so that what a new version newly depends on is installed with it; it
// never removes another package for it.
ProgramCall package_install_call(const std::filesystem::path& package);

// What the package installer's end means.
Result<void> package_installer_outcome(const ProgramExit& exit);

struct PrivilegedInstallSteps {
  std::filesystem::path private_parent;  // where the folder only root can write is made
  ProgramRunner run;
};

// Copy, checks and installation as described above; the private folder is removed either way.
Result<void> install_verified_package(const VerifiedPackage& package,
                                      const PrivilegedInstallSteps& steps);

// The program's entry for `--install-verified-package`: the arguments after the option, the
// system's temporary folder and run_program. Returns the exit status; a failure's text is the
// last line written to `errors`.
int run_install_verified_package(std::span<const std::string> arguments, std::FILE* errors);

}  // namespace kelvo
