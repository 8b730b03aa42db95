#pragma once
// Fetches a release into memory and verifies its signature; the hand-off to its installer comes
// after, the way of each system.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/release.h"

namespace kelvo {

// Length of the piece that arrived, and the announced total size if any.
using DownloadChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;
using DownloadFinishCallback = std::function<void()>;

inline constexpr std::string_view kUpdaterUserAgent = "shell-updater/2.14.1";
// There is no limit on the download's whole time, but one that receives nothing for this long
// has stalled and ends.
inline constexpr std::chrono::seconds kDownloadStallLimit{30};

// The whole file, verified against the release's signature; nothing is written to disk.
Result<std::vector<std::uint8_t>> download_release(const Release& release,
                                                   const DownloadChunkCallback& on_chunk,
                                                   const DownloadFinishCallback& on_finish);

// What one system does with a verified release's bytes: its hand-off to the installer.
using ReleaseHandOff = std::function<Result<void>(std::span<const std::uint8_t>)>;

// download_release, then the hand-off: nothing unverified reaches an installer.
Result<void> download_and_hand_off(const Release& release, const DownloadChunkCallback& on_chunk,
                                   const DownloadFinishCallback& on_finish,
                                   const ReleaseHandOff& hand_off);

}  // namespace kelvo
