/*
 * Installs a Debian package that one process describes on the command line of another running as
 * root. verified_package_arguments writes the description and run_install_verified_package reads
 * it back, checks for root rights and calls install_verified_package. That function copies the
 * package into a private folder while hashing it, compares digest, name and version with the
 * description, and starts the package installer on the copy. The order matters: no other program
 * sees the content until its digest has matched, and the checks and the installation use the same
 * copy.
 */
#include "updater/verified_package_install.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/file_descriptor.h"
#include "base/new_file.h"
#include "updater/updater_temp_folder.h"

namespace kelvo {
namespace {

// Waits for another package tool (an automatic upgrade, say) rather than failing at once.
constexpr std::string_view kLockTimeoutSeconds = "120";
constexpr std::string_view kCopyName = "package.deb";
// Must equal the number of strings that verified_package_arguments returns.
constexpr std::size_t kArgumentCount = 5;

std::string with_detail(std::string text, const std::string& detail) {
  if (!detail.empty()) text += ": " + detail;
  return text;
}

std::string hex_of(std::span<const unsigned char> digest) {
  // sodium_bin2hex writes a terminating zero, so the string is made one longer and that zero is
  // popped off again.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

// Debian's package names and versions, which also keeps them harmless in a folder's name.
bool is_debian_word(std::string_view text, std::string_view extra) {
  const auto allowed = [extra](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.find(c) != std::string_view::npos;
  };
  // The first character must be a letter or digit, so a word cannot begin with a hyphen or a dot:
  // "1.2.0~rc1" passes as a version, ".5" and "-x" do not. A slash is not allowed anywhere, so the
  // word stays within one path component.
  return !text.empty() && text.size() <= 128 && allowed(text[0]) &&
         extra.find(text[0]) == std::string_view::npos &&
         std::all_of(text.begin(), text.end(), allowed);
}

bool is_sha256_hex(std::string_view text) {
  // Upper-case digits are refused because the digest is later compared as text with the lower-case
  // output of hex_of.
  return text.size() == crypto_hash_sha256_BYTES * 2 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Reads errno, so it belongs directly after the failed call, before another one can change it.
std::string errno_text(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Copies the unprivileged side's file into `copy`, which only root can reach, hashing what is
// written; reads at most one byte more than announced. A link, a pipe or a device is refused.
Result<std::string> copy_and_hash(const std::filesystem::path& from,
                                  const std::filesystem::path& copy, std::uint64_t size) {
  // O_NOFOLLOW makes the open fail on a link as the last component, O_NONBLOCK keeps a pipe
  // without a writer from blocking it, and O_CLOEXEC keeps the descriptor out of the programs
  // started later.
  FileDescriptor in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return Error(errno_text("could not read", from));
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file inspected is the one read below even
  // if the path is exchanged in between.
  if (::fstat(in.get(), &status) != 0) return Error(errno_text("could not inspect", from));
  if (!S_ISREG(status.st_mode)) return Error("the package " + from.string() + " is not a file");

  auto out = NewFile::create(copy);
  if (!out.ok()) return out.error();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::uint64_t copied = 0;
  std::array<std::uint8_t, 64 * 1024> buffer{};
  // With copied equal to size the loop reads once more, to tell the end of the file from extra
  // bytes. For a size of 100000, reads of 65536 and 34464 bytes are followed by one that returns
  // 0. A file that keeps growing ends the loop once copied passes size.
  while (copied <= size) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(errno_text("could not read", from));
    if (n == 0) break;
    const auto piece = std::span(buffer).first(static_cast<std::size_t>(n));
    // The hash covers the very bytes handed to write, so the digest describes the copy and not a
    // second reading of the source.
    crypto_hash_sha256_update(&state, piece.data(), piece.size());
    if (auto written = out->write(piece); !written.ok()) return written.error();
    copied += static_cast<std::uint64_t>(n);
  }
  // Closing comes before the digest is returned, so a late write error fails the copy instead of
  // leaving a short file with a matching digest.
  if (auto closed = out->sync_and_close(); !closed.ok()) return closed.error();
  // Catches a file that became shorter as well as one that became longer.
  if (copied != size) return Error("the package changed after its signature was checked");
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return hex_of(digest);
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return hex_of(digest);
}

std::vector<std::string> verified_package_arguments(const VerifiedPackage& package) {
  // The order is a contract with parse_verified_package_arguments, which reads the strings by
  // position.
  return {package.sha256, std::to_string(package.size), package.name, package.version,
          package.file.string()};
}

Result<VerifiedPackage> parse_verified_package_arguments(std::span<const std::string> arguments) {
  const Error refused("usage: " + std::string(kInstallVerifiedPackageOption) +
                      " <sha256> <size> <package> <version> <absolute file>");
  if (arguments.size() != kArgumentCount) return refused;
  VerifiedPackage package;
  package.sha256 = arguments[0];
  const std::string& size = arguments[1];
  // from_chars takes no leading blanks and reports a number too large for package.size as an
  // error. It stops at the first character that does not fit, so "12x" parses as 12 and is caught
  // below because end is not the end of the text.
  const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), package.size);
  package.name = arguments[2];
  package.version = arguments[3];
  package.file = arguments[4];
  // The fields are filled before they are checked, but the package is returned only when all of
  // them pass; otherwise every fault gives the same usage text.
  if (!is_sha256_hex(package.sha256) || size.empty() || error != std::errc() ||
      end != size.data() + size.size() || !is_debian_word(package.name, "+-.") ||
      !is_debian_word(package.version, "+-.~:") || !package.file.is_absolute())
    return refused;
  return package;
}

Result<std::string> read_package_field(const std::filesystem::path& package, std::string_view field,
                                       const ProgramRunner& run) {
  // An absolute path starts with a slash, so the reader cannot take it for an option.
  if (!package.is_absolute()) return Error("the package's path is not absolute");
  auto exit = run({std::filesystem::path(kPackageReader),
                   {"--field", package.string(), std::string(field)},
                   {"LC_ALL=C"}});
  if (!exit.ok()) return exit.error();
  // An exit code that is absent, as after a signal, also compares unequal to 0 and counts as a
  // failure.
  if (exit->exit_code != 0)
    return Error(with_detail("the package cannot be read", exit->last_line));
  return exit->last_line;
}

Result<void> check_package_identity(const std::filesystem::path& package, std::string_view name,
                                    std::string_view version, const ProgramRunner& run) {
  auto found_name = read_package_field(package, "Package", run);
  if (!found_name.ok()) return found_name.error();
  auto found_version = read_package_field(package, "Version", run);
  if (!found_version.ok()) return found_version.error();
  // Both texts must match exactly: versions that Debian would order as equal but that are spelled
  // differently are turned down.
  if (*found_name == name && *found_version == version) return success();
  return Error("the package is " + *found_name + " " + *found_version + ", not " +
               std::string(name) + " " + std::string(version) + " as the release says");
}

ProgramCall package_install_call(const std::filesystem::path& package) {
  // Nobody can answer questions here, hence --yes and the noninteractive frontend, while
  // --no-remove makes the run fail rather than remove other packages to fit this one in.
  return {std::filesystem::path(kPackageInstaller),
          {"install", "--yes", "--no-remove", "-o",
           "DPkg::Lock::Timeout=" + std::string(kLockTimeoutSeconds), package.string()},
          {"DEBIAN_FRONTEND=noninteractive"}};
}

Result<void> package_installer_outcome(const ProgramExit& exit) {
  // Tested first, because the exit code read below exists only when the installer ended by itself.
  if (!exit.exit_code)
    return Error("the package installer was ended by signal " + std::to_string(exit.signal));
  if (*exit.exit_code == 0) return success();
  return Error(with_detail(
      "the package installer failed with exit status " + std::to_string(*exit.exit_code),
      exit.last_line));
}

Result<void> install_verified_package(const VerifiedPackage& package,
                                      const PrivilegedInstallSteps& steps) {
  if (sodium_init() < 0) return Error("the digest cannot be computed");
  // The folder object must live until the installer has finished. Its destructor then removes the
  // copy on every way out, including the early error returns.
  auto folder = UpdaterTempFolder::create(steps.private_parent, package.name, package.version);
  if (!folder.ok()) return folder.error();
  const auto copy = folder->path() / kCopyName;
  auto digest = copy_and_hash(package.file, copy, package.size);
  if (!digest.ok()) return digest.error();
  if (*digest != package.sha256)
    return Error("the package changed after its signature was checked");
  // Comes after the digest check, since it runs the package reader on the content. It looks at the
  // copy, which is also what gets installed.
  if (auto identity = check_package_identity(copy, package.name, package.version, steps.run);
      !identity.ok())
    return identity;
  auto exit = steps.run(package_install_call(copy));
  if (!exit.ok()) return exit.error();
  return package_installer_outcome(*exit);
}

int run_install_verified_package(std::span<const std::string> arguments, std::FILE* errors) {
  const auto fail = [errors](const Error& error) {
    std::fprintf(errors, "%s\n", error.text().c_str());
    return kVerifiedInstallFailed;
  };
  auto package = parse_verified_package_arguments(arguments);
  if (!package.ok()) return fail(package.error());
  // Checked after the arguments, so a wrong call gets the usage text even without root rights.
  if (::geteuid() != 0) return fail(Error("installing a package needs root rights"));
  auto installed =
      install_verified_package(*package, {std::filesystem::path(kPrivateParent), run_program});
  if (!installed.ok()) return fail(installed.error());
  // The process has two outcomes: 0 for an installed package, or kVerifiedInstallFailed with one
  // message written to errors.
  return 0;
}

}  // namespace kelvo
