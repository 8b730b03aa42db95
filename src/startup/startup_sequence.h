#pragma once
// The ordered work that turns the loading page into the hub: update step, hub probe with
// retries, navigation and the load watch. One run per finished load of the loading page, on a
// thread of its own that nobody joins.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "updater/download_and_install.h"
#include "updater/release.h"
#include "updater/update_record.h"
#include "url/url.h"

namespace kelvo {

inline constexpr std::chrono::milliseconds kManifestRequestTimeout{30'000};
inline constexpr int kProbeAttempts = 6;
inline constexpr std::chrono::milliseconds kProbePause{1'000};
inline constexpr std::chrono::milliseconds kLoadWatch{20'000};
// The watch looks this often, so that a hub page that loads early is known early.
inline constexpr std::chrono::milliseconds kLoadWatchSlice{250};
inline constexpr std::uint64_t kProgressStepPercent = 5;

inline constexpr std::string_view kUpdateFailedText =
    "Update fehlgeschlagen, es geht mit der alten Version weiter …";
inline constexpr std::string_view kInvalidHubUrlText = "Die Hub-Adresse ist ungültig.";
inline constexpr std::string_view kHubUnreachableText =
    "Der Hub ist gerade nicht erreichbar. Internet prüfen und noch einmal versuchen.";

class ConnectionShare;

// The updater's check: a failure, no newer release, or the newer release.
using UpdateCheck = std::function<Result<std::optional<Release>>()>;
// Builds the updater with the given request time-out, its requests joining the run's connection
// cache (none: each on a connection of its own).
using CreateUpdater =
    std::function<Result<UpdateCheck>(std::chrono::milliseconds, std::shared_ptr<ConnectionShare>)>;

// What a run asks of the updater.
struct UpdaterSteps {
  // A failure skips the update step.
  CreateUpdater create_updater;
  // Whether a found release could be installed here at all; a failure (a program that cannot
  // replace its own file, no way to root rights) skips the download. Unset: always.
  std::function<Result<void>()> check_installable;
  // Returns only when the hand-off did not end the process.
  std::function<Result<void>(const Release&, const DownloadChunkCallback&,
                             const DownloadFinishCallback&)>
      download_and_install;
  // Starts the program anew in this process's place; returns only when that failed.
  std::function<Result<void>()> restart;
  // What the update before this start left to report (its sign given to a waiting program).
  std::function<std::vector<UpdateFailure>()> settle_previous_update;
  // A release that failed once handed over is not installed again automatically.
  std::function<bool(const Release&)> release_refused;
  // The run has ended: the hub's page loaded, or the error page is shown. A new program on trial
  // has proved itself with this (it gives its sign to the program waiting for it).
  std::function<void()> start_completed;
};

// Makes the updater's steps for one run.
using UpdaterFactory = std::function<UpdaterSteps()>;

// Everything one run touches, so that tests can drive it with fakes and a fake sleeper.
struct StartupSteps {
  std::string hub_url;
  std::string user_agent;      // for the probe, built once per run
  std::string error_page_url;  // the local error page

  UpdaterSteps updater;
  // The run's requests to the hub's host (update check, probe) go over one connection: the
  // probe asks on the connection that the update check opened.
  std::shared_ptr<ConnectionShare> connections;
  std::function<bool(const Url& hub, std::string_view user_agent,
                     const std::shared_ptr<ConnectionShare>& connections)>
      probe_hub;

  std::function<void(std::string_view)> hub_text;
  std::function<void(std::string_view)> hub_fehler;
  std::function<void(const std::string&)> navigate;
  std::function<void(std::string_view)> append_log;
  std::function<void(std::chrono::milliseconds)> sleep;

  // The state runs share, owned by the main window's owner; all are required.
  // update_step_done: set once the update step has settled (no newer release, or a failed
  // download or installation); never cleared. Later runs skip the update step while it is set.
  std::atomic<bool>* update_step_done = nullptr;
  // first_run_started: set by the first run of this process; only that run settles the update
  // before this start and reports an updater that cannot be built, so each is said once per
  // start, not once per run.
  std::atomic<bool>* first_run_started = nullptr;
  // hub_page_loads: finished loads of the hub's origin, which the load watch compares.
  const std::atomic<std::uint64_t>* hub_page_loads = nullptr;
};

// Shows download progress: a percentage only with a usable total, and only when it has grown by
// at least five points since the last one shown.
class DownloadProgress {
 public:
  DownloadProgress(std::string label, std::function<void(std::string_view)> show);
  void on_chunk(std::size_t length, std::optional<std::uint64_t> total);
  void on_finish() const;

 private:
  std::string label_;
  std::function<void(std::string_view)> show_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_shown_percent_ = 0;
};

// downloaded × 100 / total, truncated; none without a usable total.
std::optional<std::uint64_t> download_percent(std::uint64_t downloaded,
                                              std::optional<std::uint64_t> total);

std::string release_label(std::string_view version);

// Blocks the calling thread until the run ends (or the process is replaced).
void run_startup_sequence(const StartupSteps& steps);

}  // namespace kelvo
