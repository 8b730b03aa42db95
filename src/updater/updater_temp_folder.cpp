#include "updater/updater_temp_folder.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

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
    // mkdir fails on an existing name, so nobody else's folder is ever taken over.
    if (::mkdir(candidate.c_str(), 0700) == 0) return UpdaterTempFolder(std::move(candidate));
    if (errno != EEXIST) {
      return Error("could not create the folder " + candidate.string() + ": " +
                   std::strerror(errno));
    }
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
