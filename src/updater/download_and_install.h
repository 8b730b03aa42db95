#pragma once
// The Linux hand-off of a downloaded release: the release is the new program itself (or a ZIP
// holding it) and replaces the running one.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/download_release.h"
#include "updater/release.h"
#include "updater/self_replace.h"

namespace kelvo {

struct InstallTarget {
  std::string product_name;
  std::filesystem::path temp_parent;  // where the temporary folder is made
  SelfReplaceSteps self_replace;
};

// The target for this process: the system's temporary folder and the running program, with the
// update record in data_folder (the local data folder).
Result<InstallTarget> current_install_target(std::string product_name,
                                             std::filesystem::path data_folder,
                                             std::function<void()> before_exit);

// Recognises the installer kind and hands over. Returns only on failure (or when an injected
// exec step returns); after a failure nothing written stays behind.
Result<void> install_release(std::span<const std::uint8_t> release_file, const Release& release,
                             const InstallTarget& target);

Result<void> download_and_install(const Release& release, const InstallTarget& target,
                                  const DownloadChunkCallback& on_chunk,
                                  const DownloadFinishCallback& on_finish);

}  // namespace kelvo
