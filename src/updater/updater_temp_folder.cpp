#include "updater/updater_temp_folder.h"

#include <sodium.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/new_file.h"

namespace kelvo {
namespace {

// 65536 tries, after which create gives up, so a suffix source that keeps returning taken names
// cannot loop forever.
constexpr int kMaxAttempts = 1 << 16;
constexpr std::size_t kSuffixLength = 8;
constexpr std::string_view kInfix = "-updater-";

bool is_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The characters of a semantic version in its text form.
bool is_version_character(char c) {
  return is_alphanumeric(c) || c == '.' || c == '-' || c == '+';
}

}  // namespace

std::string UpdaterTempFolder::random_suffix() {
  static constexpr std::string_view kAlphanumeric =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (sodium_init() < 0) return {};
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    // randombytes_uniform picks each of the 62 characters with equal chance, where a plain
    // remainder of a random byte would favour some of them.
    suffix.push_back(kAlphanumeric[randombytes_uniform(kAlphanumeric.size())]);
  }
  return suffix;
}

bool UpdaterTempFolder::is_update_folder_name(std::string_view name,
                                              std::string_view product_name) {
  // The length test comes before the index: a name equal to the product name has no character at
  // that position.
  if (!name.starts_with(product_name) || name.size() <= product_name.size() ||
      name[product_name.size()] != '-')
    return false;
  name.remove_prefix(product_name.size() + 1);
  // The last infix is taken because a version may itself contain "-updater-", while a suffix has
  // no hyphen. For product "app", "app-1.2.0-updater-Ab3dE9xZ" splits into version "1.2.0" and
  // suffix "Ab3dE9xZ". Position 0 would mean an empty version.
  const auto infix = name.rfind(kInfix);
  if (infix == std::string_view::npos || infix == 0) return false;
  const auto version = name.substr(0, infix);
  const auto suffix = name.substr(infix + kInfix.size());
  return std::all_of(version.begin(), version.end(), is_version_character) && !suffix.empty() &&
         std::all_of(suffix.begin(), suffix.end(), is_alphanumeric);
}

std::vector<std::filesystem::path> UpdaterTempFolder::remove_leftovers(
    const std::filesystem::path& parent, std::string_view product_name) {
  std::vector<std::filesystem::path> kept;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(parent, error), end; !error && entry != end;
       entry.increment(error)) {
    // The name first: the temporary folder holds many entries, and asking each for its type
    // costs a system call the start-up waits for.
    std::u8string name;
    try {
      name = entry->path().filename().u8string();
    } catch (const std::exception&) {
      continue;  // a name Windows holds that is no Unicode text, never one of ours
    }
    if (!is_update_folder_name({reinterpret_cast<const char*>(name.data()), name.size()},
                               product_name))
      continue;
    std::error_code status_error;
    const auto status = entry->symlink_status(status_error);
    if (status_error || status.type() != std::filesystem::file_type::directory) continue;
    std::error_code removal_error;
    std::filesystem::remove_all(entry->path(), removal_error);
    if (removal_error) kept.push_back(entry->path());
  }
  return kept;
}

Result<UpdaterTempFolder> UpdaterTempFolder::create(const std::filesystem::path& parent,
                                                    std::string_view product_name,
                                                    std::string_view version,
                                                    const SuffixSource& suffix) {
  const std::string prefix = std::string(product_name) + "-" + std::string(version) + "-updater-";
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::filesystem::path candidate = parent / (prefix + suffix());
    // An existing name is never taken over: nobody else's folder is used.
    auto made = create_new_folder(candidate);
    // A failure other than a taken name, such as a missing parent, is returned at once, since
    // another suffix would not help. A false value means the name exists and the next one is
    // tried.
    if (!made.ok()) return made.error();
    if (*made) return UpdaterTempFolder(std::move(candidate));
  }
  return Error("too many temporary files exist");
}

UpdaterTempFolder::UpdaterTempFolder(UpdaterTempFolder&& other) noexcept
    : path_(std::move(other.path_)), keep_(other.keep_) {
  // A moved-from path has no guaranteed value, so it is cleared to make sure the other object's
  // destructor removes nothing.
  other.path_.clear();
}

UpdaterTempFolder& UpdaterTempFolder::operator=(UpdaterTempFolder&& other) noexcept {
  // Without this test, assigning an object to itself would delete the folder it still refers to.
  if (this != &other) {
    // The folder held so far is removed, unless kept, before its path is overwritten; afterwards
    // nothing would know where it was.
    remove_now();
    path_ = std::move(other.path_);
    keep_ = other.keep_;
    other.path_.clear();
  }
  return *this;
}

UpdaterTempFolder::~UpdaterTempFolder() {
  remove_now();
}

void UpdaterTempFolder::remove_now() noexcept {
  if (path_.empty() || keep_) return;
  // Errors are dropped because a destructor has nobody to report them to; what stays behind can be
  // picked up later by remove_leftovers.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kelvo
