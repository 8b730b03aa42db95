#include "startup/startup_sequence.h"

#include <utility>

namespace kelvo {
namespace {

void say(const StartupSteps& steps, std::string_view text) {
  if (steps.hub_text) steps.hub_text(text);
}

void log(const StartupSteps& steps, std::string_view message) {
  if (steps.append_log) steps.append_log(message);
}

void update_failed(const StartupSteps& steps, const Release& release, const Error& error) {
  steps.update_step_done->exchange(true);
  log(steps, "Update " + release.version + ": " + error.text());
  say(steps, kUpdateFailedText);
}

// The update before this start failed after its hand-off (the new program did not start, or is
// not the version it announced): the previous program runs, and says so once.
void report_previous_update(const StartupSteps& steps) {
  if (!steps.updater.settle_previous_update) return;
  const auto failures = steps.updater.settle_previous_update();
  for (const auto& failure : failures)
    log(steps, "Update " + failure.version + ": " + failure.reason);
  if (!failures.empty()) say(steps, kUpdateFailedText);
}

void update_step(const StartupSteps& steps, bool first_run) {
  if (!steps.updater.create_updater) return;
  auto updater = steps.updater.create_updater(kManifestRequestTimeout, steps.connections);
  // No updater (for instance no endpoint configured): the step is skipped, and a start says why
  // once rather than at every run.
  if (!updater.ok()) {
    if (first_run) log(steps, "Update-Suche: " + updater.error().text());
    return;
  }
  if (!*updater) return;

  auto checked = (*updater)();
  if (!checked.ok()) {
    // The flag stays clear, so the next run checks again.
    log(steps, "Update-Suche: " + checked.error().text());
    return;
  }
  // A refused release is left alone as if there were none newer; its failure was reported.
  if (!checked->has_value() ||
      (steps.updater.release_refused && steps.updater.release_refused(**checked))) {
    steps.update_step_done->exchange(true);
    return;
  }
  const Release& release = **checked;
  if (steps.updater.check_installable) {
    if (auto installable = steps.updater.check_installable(); !installable.ok()) {
      // Settled: downloading would only fail at the end, at every start.
      steps.update_step_done->exchange(true);
      log(steps, "Update " + release.version + ": not downloaded, " + installable.error().text());
      return;
    }
  }
  const std::string label = release_label(release.version);
  say(steps, label + " wird geladen …");

  DownloadProgress progress(label, steps.hub_text);
  Result<void> installed =
      steps.updater.download_and_install
          ? steps.updater.download_and_install(
                release,
                [&progress](std::size_t length, std::optional<std::uint64_t> total) {
                  progress.on_chunk(length, total);
                },
                [&progress] { progress.on_finish(); })
          : Result<void>(Error("no installer hand-off"));
  if (!installed.ok()) {
    update_failed(steps, release, installed.error());
    return;
  }
  // An installation that returns: start the new program in our place.
  auto restarted =
      steps.updater.restart ? steps.updater.restart() : Result<void>(Error("no restart"));
  // Still here: the old program keeps running, so carry on as after a failed installation.
  if (!restarted.ok()) update_failed(steps, release, restarted.error());
}

bool hub_answers(const StartupSteps& steps, const Url& hub) {
  for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
    if (steps.probe_hub && steps.probe_hub(hub, steps.user_agent, steps.connections)) return true;
    if (steps.sleep) steps.sleep(kProbePause);
  }
  return false;
}

void navigate(const StartupSteps& steps, const std::string& url) {
  if (steps.navigate) steps.navigate(url);
}

// Whether a hub page finished loading within the load watch; looks in slices, so an early load
// ends the watch early.
bool hub_page_loaded(const StartupSteps& steps, std::uint64_t before) {
  for (auto waited = std::chrono::milliseconds(0); waited < kLoadWatch; waited += kLoadWatchSlice) {
    if (steps.hub_page_loads->load() != before) return true;
    if (steps.sleep) steps.sleep(kLoadWatchSlice);
  }
  return steps.hub_page_loads->load() != before;
}

void start_completed(const StartupSteps& steps) {
  if (steps.updater.start_completed) steps.updater.start_completed();
}

}  // namespace

std::optional<std::uint64_t> download_percent(std::uint64_t downloaded,
                                              std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  // Wide enough that downloaded × 100 never wraps around.
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>(Wide{downloaded} * 100 / *total);
}

std::string release_label(std::string_view version) {
  return "Update auf Version " + std::string(version);
}

DownloadProgress::DownloadProgress(std::string label, std::function<void(std::string_view)> show)
    : label_(std::move(label)), show_(std::move(show)) {}

void DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  downloaded_ += length;
  const auto percent = download_percent(downloaded_, total);
  if (!percent || *percent < last_shown_percent_ + kProgressStepPercent) return;
  last_shown_percent_ = *percent;
  if (show_) show_(label_ + " wird geladen … " + std::to_string(*percent) + " %");
}

void DownloadProgress::on_finish() const {
  if (show_) show_(label_ + " wird installiert …");
}

void run_startup_sequence(const StartupSteps& steps) {
  const bool first_run = !steps.first_run_started->exchange(true);
  if (first_run) report_previous_update(steps);
  if (!steps.update_step_done->load()) update_step(steps, first_run);

  auto hub = Url::parse(steps.hub_url);
  if (!hub.ok()) {
    if (steps.hub_fehler) steps.hub_fehler(kInvalidHubUrlText);
    start_completed(steps);
    return;
  }
  if (!hub_answers(steps, *hub)) {
    if (steps.hub_fehler) steps.hub_fehler(kHubUnreachableText);
    start_completed(steps);
    return;
  }

  const std::uint64_t before = steps.hub_page_loads->load();
  navigate(steps, hub->href());
  // No hub page finished loading: the error page says so and offers the retry.
  if (!hub_page_loaded(steps, before)) navigate(steps, steps.error_page_url);
  start_completed(steps);
}

}  // namespace kelvo
