/*
 * Tests run_startup_sequence against FakeStart, which fills a StartupSteps with lambdas that write
 * visible effects as text into one event list and return answers the test has set. Most tests set
 * those answers, run the sequence and compare the list in order: settling the earlier update,
 * update check, download, hub probes, navigation, load watch. The flags and the load counter live
 * in FakeStart, so calling the sequence again on the same object plays a later run of the same
 * process, while a new object plays a new start. Two helpers, DownloadProgress and
 * download_percent, are also tested directly with very large sizes.
 */
#include "startup/startup_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "net/connection_share.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::string_view kHub = "https://hub.example:8443";
constexpr std::string_view kErrorPage = "app://localhost/?fehler";

// Records every visible effect of a run in order; the sleeper only records, so a run with
// 20 seconds of waiting takes microseconds.
class FakeStart {
 public:
  // The lambdas capture `this` and steps points at the atomics below, so the object must stay
  // where it was built. The atomic members already rule out copying and moving.
  FakeStart() {
    steps.hub_url = std::string(kHub);
    steps.user_agent = "agent/1";
    steps.error_page_url = std::string(kErrorPage);
    steps.update_step_done = &step_done;
    steps.first_run_started = &first_run;
    steps.hub_page_loads = &hub_loads;
    steps.updater.create_updater =
        [this](std::chrono::milliseconds timeout,
               std::shared_ptr<ConnectionShare> connections) -> Result<UpdateCheck> {
      // Recorded before the error is returned, so updater_timeouts counts attempts to build an
      // updater, including those that fail.
      updater_timeouts.push_back(timeout);
      connections_used.push_back(connections.get());
      if (!updater_error.empty()) return Error(updater_error);
      // check_result is read when the check runs, not when the updater is built, so a test can
      // change the answer between two runs.
      return UpdateCheck([this] { return check_result; });
    };
    steps.updater.download_and_install =
        [this](const Release& release, const DownloadChunkCallback& chunk,
               const DownloadFinishCallback& finish) -> Result<void> {
      events.push_back("download " + release.version);
      for (const auto& [length, total] : pieces) chunk(length, total);
      // Announcing the end of the download and the outcome of the installation are set separately:
      // a download that breaks off has finish_download false and an error in install_result.
      if (finish_download) finish();
      return install_result;
    };
    steps.probe_hub = [this](const Url& hub, std::string_view agent,
                             const std::shared_ptr<ConnectionShare>& connections) {
      events.push_back("probe " + hub.href() + " " + std::string(agent));
      connections_used.push_back(connections.get());
      // Each probe uses up one answer, and an empty queue means the hub does not answer. The
      // default holds a single true, so a test that runs the sequence several times has to supply
      // one answer for each run.
      bool answer = probe_answers.empty() ? false : probe_answers.front();
      if (!probe_answers.empty()) probe_answers.pop_front();
      return answer;
    };
    steps.updater.restart = [this]() -> Result<void> {
      events.push_back("restart");
      return restart_result;
    };
    steps.hub_text = [this](std::string_view text) {
      events.push_back("text " + std::string(text));
    };
    steps.hub_fehler = [this](std::string_view text) {
      events.push_back("fehler " + std::string(text));
    };
    steps.navigate = [this](const std::string& url) {
      events.push_back("navigate " + url);
      // Going to the hub starts the countdown to its page load, and -1 means the load never comes.
      // Going to the error page leaves the countdown alone.
      if (url.starts_with(kHub)) slices_until_hub_page = hub_page_arrives ? slices_to_load : -1;
    };
    steps.append_log = [this](std::string_view line) { logged.emplace_back(line); };
    steps.sleep = [this](std::chrono::milliseconds duration) {
      // The countdown below moves in watch slices and ignores the 1000 ms pauses between probes.
      // With slices_to_load = 2 the first "sleep 250" takes it from 2 to 1, the second to 0 and
      // raises hub_loads; at 0 it stays, so one navigation gives one load.
      events.push_back("sleep " + std::to_string(duration.count()));
      // The hub's page finishes loading while the watch waits.
      if (duration == kLoadWatchSlice && slices_until_hub_page > 0 && --slices_until_hub_page == 0)
        hub_loads.fetch_add(1);
    };
    steps.updater.settle_previous_update = [this] {
      events.push_back("settle");
      // Hands the failures over and leaves the list empty, so a second call would have nothing to
      // report.
      return std::exchange(previous_failures, {});
    };
    steps.updater.release_refused = [this](const Release& release) {
      return release.version == refused_version;
    };
  }

  static Release release(std::string version) {
    Release found;
    found.version = std::move(version);
    return found;
  }

  // Picks out the update messages in the order shown and cuts off the five characters of "text ".
  // Error texts are recorded under "fehler " and are not included.
  std::vector<std::string> texts() const {
    std::vector<std::string> shown;
    for (const auto& event : events)
      if (event.starts_with("text ")) shown.push_back(event.substr(5));
    return shown;
  }

  StartupSteps steps;
  // Set by the sequence once the update step is settled; later runs on the same object then skip
  // the check. Tests set it beforehand to look at the probes alone.
  std::atomic<bool> step_done{false};
  std::atomic<bool> first_run{false};  // a fresh process
  std::atomic<std::uint64_t> hub_loads{0};

  std::string updater_error;
  // By default the check succeeds and finds nothing newer, which keeps download and installation
  // out of tests about other steps.
  Result<std::optional<Release>> check_result{std::optional<Release>()};
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> pieces;
  bool finish_download = true;
  // Fails by default, so a test that offers a release without setting this ends its update with
  // kUpdateFailedText and goes on to the probe without a restart.
  Result<void> install_result = Error("installer refused");
  Result<void> restart_result;
  std::deque<bool> probe_answers{true};
  bool hub_page_arrives = true;
  int slices_to_load = 1;  // watch slices the hub's page takes to load
  // Slices left until the load is counted; navigate sets it and sleep counts it down. Below 1
  // nothing is pending.
  int slices_until_hub_page = -1;
  std::vector<UpdateFailure> previous_failures;
  std::string refused_version;

  std::vector<std::chrono::milliseconds> updater_timeouts;
  std::vector<const ConnectionShare*> connections_used;  // by the updater and each probe
  std::vector<std::string> events;
  std::vector<std::string> logged;
};

const std::string kSettle = "settle";
const std::string kProbe = "probe https://hub.example:8443/ agent/1";
const std::string kNavigateHub = "navigate https://hub.example:8443/";
const std::string kWatch = "sleep 250";  // the hub's page loads during the first slice

TEST(StartupSequence, UpdateCheckAndEveryProbeShareTheRunsConnections) {
  FakeStart start;
  auto connections = ConnectionShare::create();
  ASSERT_TRUE(connections.ok()) << connections.error().text();
  start.steps.connections = *connections;
  start.probe_answers = {false, false, true};
  run_startup_sequence(start.steps);
  // Compared by address: an equal but separate share would not do, since the point is that one
  // object is passed to everyone.
  const ConnectionShare* shared = connections->get();
  // The first entry comes from create_updater, the other three from the probes answered false,
  // false, true.
  EXPECT_THAT(start.connections_used, ElementsAre(shared, shared, shared, shared));
}

TEST(StartupSequence, UpdateStepOutcomesAsInTheFailureTable) {
  struct Case {
    const char* name;
    std::string updater_error;
    Result<std::optional<Release>> check;
    // False means the update step stays open and the next run tries again. Finding no newer
    // release settles it, whereas a failed check or an updater that cannot be built does not.
    bool flag_after;
    std::vector<std::string> logged;
  };
  const std::vector<Case> cases = {
      {"updater cannot be built",
       "Updater does not have any endpoints set.",
       std::optional<Release>(),
       false,
       {"Update-Suche: Updater does not have any endpoints set."}},
      {"check fails",
       "",
       Error("Could not fetch a valid release JSON from the remote"),
       false,
       {"Update-Suche: Could not fetch a valid release JSON from the remote"}},
      {"no newer release", "", std::optional<Release>(), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, since the flags and the log would otherwise carry over from the
    // case before.
    FakeStart start;
    start.updater_error = c.updater_error;
    start.check_result = c.check;
    run_startup_sequence(start.steps);
    EXPECT_EQ(start.step_done.load(), c.flag_after);
    EXPECT_EQ(start.logged, c.logged);
    // Nothing is shown; the probe follows at once.
    EXPECT_THAT(start.events, ElementsAre(kSettle, kProbe, kNavigateHub, kWatch));
    EXPECT_THAT(start.updater_timeouts, ElementsAre(std::chrono::milliseconds(30'000)));
  }
}

TEST(StartupSequence, FailedDownloadSetsTheFlagLogsAndCarriesOn) {
  FakeStart start;
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  // Without the finish callback the "wird installiert" text must not appear, so the failure text
  // follows the download directly in the events below.
  start.finish_download = false;
  start.install_result = Error("`Download request failed with status: 404 Not Found`");
  run_startup_sequence(start.steps);

  // A failed download settles the step, unlike a failed check: later runs in this process do not
  // fetch the release again.
  EXPECT_TRUE(start.step_done.load());
  EXPECT_THAT(start.logged,
              ElementsAre("Update 0.2.12: `Download request failed with status: 404 Not Found`"));
  EXPECT_THAT(
      start.events,
      ElementsAre(kSettle, "text Update auf Version 0.2.12 wird geladen …", "download 0.2.12",
                  "text Update fehlgeschlagen, es geht mit der alten Version weiter …", kProbe,
                  kNavigateHub, kWatch));
}

// An updater that cannot be built is skipped at every run, and said once per start.
TEST(StartupSequence, UpdaterThatCannotBeBuiltIsLoggedOncePerStart) {
  FakeStart start;
  start.updater_error = "The configured updater endpoint must use a secure protocol like `https`.";
  start.probe_answers = {true, true, true};
  for (int run = 0; run < 3; ++run) run_startup_sequence(start.steps);
  // All three runs try to build the updater, yet only the first writes a line. A failed check is
  // treated differently and is logged each time, as
  // SettledUpdateStepIsSkippedButAFailedCheckIsRepeated shows.
  EXPECT_EQ(start.updater_timeouts.size(), 3u);
  EXPECT_FALSE(start.step_done.load());
  EXPECT_THAT(start.logged, ElementsAre("Update-Suche: The configured updater endpoint must use a "
                                        "secure protocol like `https`."));
  EXPECT_THAT(start.texts(), IsEmpty());

  // Both objects live in the same test process, so remembering the message in a process-wide
  // static would fail here.
  FakeStart next_start;  // a new process says it again
  next_start.updater_error = start.updater_error;
  run_startup_sequence(next_start.steps);
  EXPECT_EQ(next_start.logged, start.logged);
}

// Failures the update before this start left (a release rolled back, or one that installed
// another version) are logged and shown once, before the check, which goes on as usual.
TEST(StartupSequence, FailuresOfTheUpdateBeforeThisStartAreReportedOnce) {
  FakeStart start;
  start.previous_failures = {
      {"0.2.12", "the new program ended with status 1 before its loading page was shown"}};
  start.probe_answers = {true, true};
  run_startup_sequence(start.steps);
  run_startup_sequence(start.steps);
  EXPECT_THAT(start.logged, ElementsAre("Update 0.2.12: the new program ended with status 1 before "
                                        "its loading page was shown"));
  // The second run has neither "settle" nor the failure text: its events begin with the second
  // kProbe. One updater attempt is expected because the first run's check found nothing newer and
  // settled the step.
  EXPECT_THAT(start.events, ElementsAre(kSettle, "text " + std::string(kUpdateFailedText), kProbe,
                                        kNavigateHub, kWatch, kProbe, kNavigateHub, kWatch));
  EXPECT_EQ(start.updater_timeouts.size(), 1u);
  EXPECT_TRUE(start.step_done.load());
}

// A refused release is not downloaded again: the step settles as if there were none newer; a
// newer one than it is taken.
TEST(StartupSequence, RefusedReleaseIsLeftAlone) {
  FakeStart start;
  start.refused_version = "0.2.12";
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  run_startup_sequence(start.steps);
  // Refusal settles the step without a text or a log line, so the user sees the same start as with
  // no update on offer.
  EXPECT_TRUE(start.step_done.load());
  EXPECT_THAT(start.events, ElementsAre(kSettle, kProbe, kNavigateHub, kWatch));
  EXPECT_THAT(start.logged, IsEmpty());

  FakeStart newer;
  newer.refused_version = "0.2.12";
  newer.check_result = std::optional(FakeStart::release("0.2.13"));
  run_startup_sequence(newer.steps);
  EXPECT_THAT(newer.events, ::testing::Contains("download 0.2.13"));
}

// A release this installation could not install is not downloaded at all.
TEST(StartupSequence, UninstallableReleaseIsNotDownloadedOneLineAndTheHubFollows) {
  FakeStart start;
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  // FakeStart does not set this hook itself, so other tests download without it. Its error must
  // stop the update before the first text, which is why the events below contain neither "text"
  // nor "download".
  start.steps.updater.check_installable = []() -> Result<void> {
    return Error("the program cannot replace its own file /opt/kelvo-hub: Read-only file system");
  };
  run_startup_sequence(start.steps);

  EXPECT_TRUE(start.step_done.load());
  EXPECT_THAT(start.logged, ElementsAre("Update 0.2.12: not downloaded, the program cannot "
                                        "replace its own file /opt/kelvo-hub: Read-only file "
                                        "system"));
  EXPECT_THAT(start.events, ElementsAre(kSettle, kProbe, kNavigateHub, kWatch));

  FakeStart installable;
  installable.check_result = std::optional(FakeStart::release("0.2.12"));
  // A check that passes changes nothing else: the download goes ahead, and the default
  // install_result then makes the installation fail.
  installable.steps.updater.check_installable = [] { return success(); };
  run_startup_sequence(installable.steps);
  EXPECT_THAT(installable.events,
              ElementsAre(kSettle, "text Update auf Version 0.2.12 wird geladen …",
                          "download 0.2.12", "text Update auf Version 0.2.12 wird installiert …",
                          "text Update fehlgeschlagen, es geht mit der alten Version weiter …",
                          kProbe, kNavigateHub, kWatch));
}

TEST(StartupSequence, SettledUpdateStepIsSkippedButAFailedCheckIsRepeated) {
  FakeStart start;
  start.check_result = Error("timed out");
  start.probe_answers = {true, true, true};
  run_startup_sequence(start.steps);
  run_startup_sequence(start.steps);
  // Two runs, two checks: the failure left the step open both times.
  EXPECT_EQ(start.updater_timeouts.size(), 2u);

  start.check_result = std::optional<Release>();
  run_startup_sequence(start.steps);
  // The first three runs have used up the three answers, so the fourth needs its own or its probes
  // would fail.
  start.probe_answers = {true};
  run_startup_sequence(start.steps);
  // The third run's check settles the step and the fourth does not ask again, so the count stays
  // at 3 after four runs.
  EXPECT_EQ(start.updater_timeouts.size(), 3u);
  EXPECT_THAT(start.logged, ElementsAre("Update-Suche: timed out", "Update-Suche: timed out"));
}

TEST(StartupSequence, InstallationThatReturnsRestarts) {
  FakeStart start;
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  start.install_result = success();
  start.restart_result = success();
  run_startup_sequence(start.steps);
  // The fake restart returns instead of ending the process, so the run carries on to the probe. No
  // failure text may appear, since both installation and restart succeeded.
  EXPECT_THAT(start.events,
              ElementsAre(kSettle, "text Update auf Version 0.2.12 wird geladen …",
                          "download 0.2.12", "text Update auf Version 0.2.12 wird installiert …",
                          "restart", kProbe, kNavigateHub, kWatch));
  EXPECT_THAT(start.logged, IsEmpty());
}

// The restart cannot start the new program: the old one keeps running and says so.
TEST(StartupSequence, FailedRestartIsAFailedUpdate) {
  FakeStart start;
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  start.install_result = success();
  start.restart_result = Error("could not start /opt/kelvo-hub: No such file or directory");
  run_startup_sequence(start.steps);
  // The step is settled although the update failed, so a later run does not install and restart
  // over and over.
  EXPECT_TRUE(start.step_done.load());
  EXPECT_THAT(start.logged,
              ElementsAre("Update 0.2.12: could not start /opt/kelvo-hub: No such file or "
                          "directory"));
  EXPECT_EQ(start.texts().back(), kUpdateFailedText);
}

TEST(StartupSequence, ProgressWithoutUsableTotalShowsNoPercentage) {
  // A missing total and a total of 0 must behave alike: neither gives a percentage, and dividing
  // by 0 must not happen. The 108000 bytes reported leave the loading text unchanged.
  for (std::optional<std::uint64_t> total :
       {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    FakeStart start;
    start.check_result = std::optional(FakeStart::release("0.2.12"));
    start.pieces = {{4000, total}, {4000, total}, {100000, total}};
    run_startup_sequence(start.steps);
    EXPECT_THAT(start.texts(), ElementsAre("Update auf Version 0.2.12 wird geladen …",
                                           "Update auf Version 0.2.12 wird installiert …",
                                           std::string(kUpdateFailedText)));
  }
}

TEST(StartupSequence, ProgressMovesInStepsOfAtLeastFivePoints) {
  FakeStart start;
  start.check_result = std::optional(FakeStart::release("0.2.12"));
  const std::optional<std::uint64_t> total = 1000;
  // 4.9 %, 5.0 %, 9.9 %, 10.3 %, 13 %, 23 %, 100 %
  start.pieces = {{49, total}, {1, total},   {49, total}, {4, total},
                  {27, total}, {100, total}, {770, total}};
  run_startup_sequence(start.steps);
  // The running sums are 49, 50, 99, 103, 130, 230 and 1000 of 1000, cut down to 4, 5, 9, 10, 13,
  // 23 and 100 %. A text appears when the value is at least five above the last one shown: 9 is
  // four above 5 and is skipped, 10 is shown, 13 is three above 10 and is skipped.
  EXPECT_THAT(start.texts(), ElementsAre("Update auf Version 0.2.12 wird geladen …",
                                         "Update auf Version 0.2.12 wird geladen … 5 %",
                                         "Update auf Version 0.2.12 wird geladen … 10 %",
                                         "Update auf Version 0.2.12 wird geladen … 23 %",
                                         "Update auf Version 0.2.12 wird geladen … 100 %",
                                         "Update auf Version 0.2.12 wird installiert …",
                                         std::string(kUpdateFailedText)));
}

TEST(StartupSequence, ProgressOnLargeFileCountsIn64Bits) {
  std::vector<std::string> shown;
  DownloadProgress progress("L", [&](std::string_view text) { shown.emplace_back(text); });
  const std::uint64_t total = 6'000'000'000ull;  // beyond 32 bits
  // Each chunk adds a billion bytes. One sixth is 16.67 %, shown as 16 because fractions are cut
  // off, not rounded; two sixths give 33 and three give 50.
  for (int i = 0; i < 3; ++i) progress.on_chunk(1'000'000'000, total);
  EXPECT_THAT(shown, ElementsAre("L wird geladen … 16 %", "L wird geladen … 33 %",
                                 "L wird geladen … 50 %"));
  // downloaded × 100 would pass 2^64 here; the percentage must not wrap around.
  EXPECT_EQ(download_percent(std::uint64_t{1} << 62, std::uint64_t{1} << 63), 50u);
  // Both values are the largest 64-bit number, so even adding one to either would wrap to 0.
  EXPECT_EQ(download_percent(~std::uint64_t{0}, ~std::uint64_t{0}), 100u);
}

TEST(StartupSequence, ProbeSucceedsOnThirdAttemptAfterTwoPauses) {
  FakeStart start;
  // With both flags set the run neither settles an earlier update nor checks for a new one, so the
  // events start at the first probe.
  start.step_done = true;
  start.first_run = true;  // a later run
  start.probe_answers = {false, false, true};
  run_startup_sequence(start.steps);
  // A pause follows each failed probe and none follows the successful one: three probes, two
  // pauses.
  EXPECT_THAT(start.events, ElementsAre(kProbe, "sleep 1000", kProbe, "sleep 1000", kProbe,
                                        kNavigateHub, kWatch));
  EXPECT_THAT(start.texts(), IsEmpty());
}

TEST(StartupSequence, SixFailedProbesPauseSixTimesThenShowTheError) {
  FakeStart start;
  start.step_done = true;
  start.first_run = true;  // a later run
  // An empty queue answers false to any number of probes, so the limit of six comes from the
  // sequence and not from the fake.
  start.probe_answers = {};
  run_startup_sequence(start.steps);
  std::vector<std::string> expected;
  // The sixth failure is followed by a pause too, so the error appears after 6 seconds of waiting.
  // There is no navigation, as the hub was never reached.
  for (int i = 0; i < 6; ++i) {
    expected.push_back(kProbe);
    expected.push_back("sleep 1000");
  }
  expected.push_back("fehler " + std::string(kHubUnreachableText));
  EXPECT_THAT(start.events, ElementsAreArray(expected));
}

TEST(StartupSequence, InvalidHubAddressShowsErrorWithoutProbing) {
  FakeStart start;
  start.step_done = true;
  start.first_run = true;  // a later run
  // The space makes the host invalid, so parsing fails before there is an address to probe.
  start.steps.hub_url = "https://exa mple";
  run_startup_sequence(start.steps);
  EXPECT_THAT(start.events, ElementsAre("fehler Die Hub-Adresse ist ungültig."));
}

TEST(StartupSequence, LoadWatchSendsToErrorPageOnlyWithoutAHubLoad) {
  FakeStart arrives;
  arrives.step_done = true;
  arrives.first_run = true;  // a later run
  run_startup_sequence(arrives.steps);
  EXPECT_THAT(arrives.events, ElementsAre(kProbe, kNavigateHub, kWatch));

  FakeStart never;
  never.step_done = true;
  never.first_run = true;  // a later run
  never.hub_page_arrives = false;
  // The watch has to compare with the count from before the navigation. Testing for a count above
  // zero would take these 41 for a load and never show the error page.
  never.hub_loads = 41;  // earlier loads do not count
  run_startup_sequence(never.steps);
  std::vector<std::string> watched = {kProbe, kNavigateHub};
  // 80 slices of 250 ms make the 20 seconds. The list ends with the error page, so no second watch
  // starts for that page.
  watched.insert(watched.end(), 80, "sleep 250");  // 20 s
  watched.push_back("navigate " + std::string(kErrorPage));
  EXPECT_THAT(never.events, ElementsAreArray(watched));
}

TEST(StartupSequence, AStartIsCompleteOnceTheHubPageHasLoadedOrTheErrorIsShown) {
  struct Case {
    const char* name;
    std::deque<bool> probe_answers;
    bool hub_page_arrives;
    std::string hub_url;
    std::vector<std::string> last_events;  // "completed" last, after what completes the run
  };
  const std::vector<Case> cases = {
      {"hub page loads", {true}, true, std::string(kHub), {"sleep 250", "sleep 250", "completed"}},
      {"hub page never loads",
       {true},
       false,
       std::string(kHub),
       {"sleep 250", "navigate " + std::string(kErrorPage), "completed"}},
      {"hub never answers",
       {},
       true,
       std::string(kHub),
       {"sleep 1000", "fehler " + std::string(kHubUnreachableText), "completed"}},
      {"invalid hub address",
       {},
       true,
       "https://exa mple",
       {"fehler " + std::string(kInvalidHubUrlText), "completed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStart start;
    start.steps.hub_url = c.hub_url;
    start.probe_answers = c.probe_answers;
    start.hub_page_arrives = c.hub_page_arrives;
    // Two slices instead of one, so that completion right after the navigation or after the first
    // slice would show up as a wrong order.
    start.slices_to_load = 2;
    start.steps.updater.start_completed = [&start] { start.events.push_back("completed"); };
    run_startup_sequence(start.steps);
    // Must be an ASSERT: with fewer events than expected, the iterator computed below would lie
    // before begin().
    ASSERT_GE(start.events.size(), c.last_events.size());
    EXPECT_EQ(std::count(start.events.begin(), start.events.end(), "completed"), 1);
    // Compares the tail only, since the steps before it are covered by other tests. "completed"
    // must be the very last event, after the page load or the error it waits for.
    EXPECT_EQ(std::vector<std::string>(
                  start.events.end() - static_cast<std::ptrdiff_t>(c.last_events.size()),
                  start.events.end()),
              c.last_events);
  }
}

}  // namespace
}  // namespace kelvo
