#include "updater/updater_temp_folder.h"

#include <sodium.h>

#include <system_error>

#include "base/new_file.h"

namespace kelvo {
namespace {

constexpr int kMaxAttempts = 1 << 16;
constexpr std::size_t kSuffixLength = 8;

}  // namespace

std::string UpdaterTempFolder::random_suffix() {
  static constexpr std::string_view kAlphanumeric =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  if (sodium_init() < 0) return {};
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix.push_back(kAlphanumeric[randombytes_uniform(kAlphanumeric.size())]);
  }
  return suffix;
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
    if (!made.ok()) return made.error();
    if (*made) return UpdaterTempFolder(std::move(candidate));
  }
  return Error("too many temporary files exist");
}

UpdaterTempFolder::UpdaterTempFolder(UpdaterTempFolder&& other) noexcept
    : path_(std::move(other.path_)), keep_(other.keep_) {
  other.path_.clear();
}

UpdaterTempFolder& UpdaterTempFolder::operator=(UpdaterTempFolder&& other) noexcept {
  if (this != &other) {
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
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kelvo
