#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.

#include <filesystem>
#include <random>
#include <string>

namespace kelvo::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device random;
    const auto parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      auto candidate = parent / ("kelvo-test-" + std::to_string(random()));
      std::error_code error;
      // Only a folder made here is used, never one that was there.
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kelvo::testing
