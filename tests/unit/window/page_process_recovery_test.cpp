#include "window/page_process_recovery.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Action = PageRecovery::Action;
using std::chrono::seconds;

struct Step {
  int at_seconds;
  const char* url;
  bool hub_page;
  bool error_page;
  Action expected;
  PageProcessEnd end = PageProcessEnd::crashed;
};

// One recovery object lives through each sequence of ends, as the window's does.
TEST(PageProcessRecovery, ShowsThePageAgainOnceThenTheErrorPageThenGivesUp) {
  const std::vector<std::vector<Step>> sequences = {
      // A hub page comes back at its own address; a second end soon after is the error page.
      {{0, "https://hub.example.de/akte?id=7", true, false, Action::reload_page},
       {30, "https://hub.example.de/akte?id=7", true, false, Action::show_error_page}},
      // Ends far apart are each bad luck.
      {{0, "https://hub.example.de/", true, false, Action::reload_page},
       {61, "https://hub.example.de/", true, false, Action::reload_page},
       {200, "http://app.localhost/index.html", false, false, Action::start_again}},
      // The loading page starts again; the error page that fails as well is given up.
      {{0, "http://app.localhost/", false, false, Action::start_again},
       {5, "http://app.localhost/", false, false, Action::show_error_page},
       {10, "http://app.localhost/?fehler", false, true, Action::give_up},
       {100, "http://app.localhost/?fehler", false, true, Action::start_again}},
      // The error page failing once more after another page is shown again.
      {{0, "https://hub.example.de/", true, false, Action::reload_page},
       {1, "http://app.localhost/?fehler", false, true, Action::show_error_page}},
      // The engine started again shows nothing by itself: it is never left empty, however often
      // the error page went with it.
      {{0, "https://hub.example.de/akte", true, false, Action::reload_page,
        PageProcessEnd::engine_ended},
       {5, "http://app.localhost/", false, false, Action::show_error_page},
       {10, "http://app.localhost/?fehler", false, true, Action::show_error_page,
        PageProcessEnd::engine_ended},
       {15, "http://app.localhost/?fehler", false, true, Action::show_error_page,
        PageProcessEnd::engine_ended},
       {20, "http://app.localhost/?fehler", false, true, Action::give_up}},
  };
  for (const auto& sequence : sequences) {
    PageProcessRecovery recovery;
    const auto start = PageProcessRecovery::Clock::now();
    for (const auto& step : sequence) {
      const auto decided = recovery.decide(step.url, step.hub_page, step.error_page, step.end,
                                           start + seconds(step.at_seconds));
      EXPECT_EQ(decided.action, step.expected) << step.url << " at " << step.at_seconds << " s";
      EXPECT_EQ(decided.url, step.expected == Action::reload_page ? step.url : "") << step.url;
    }
  }
}

// The log says why, and where without what the address carries beyond its path.
TEST(PageProcessRecovery, LogsTheReasonAndTheAddressWithoutQueryOrFragment) {
  const std::pair<PageProcessEnd, const char*> ends[] = {
      {PageProcessEnd::crashed, "Seitenprozess beendet (abgestürzt): https://hub.example.de/akte"},
      {PageProcessEnd::out_of_memory,
       "Seitenprozess beendet (zu viel Speicher): https://hub.example.de/akte"},
      {PageProcessEnd::ended_by_program,
       "Seitenprozess beendet (vom Programm beendet): https://hub.example.de/akte"},
      {PageProcessEnd::engine_ended,
       "Seitenprozess beendet (Browserprozess beendet): https://hub.example.de/akte"},
  };
  for (const auto& [end, line] : ends) {
    PageProcessRecovery recovery;
    EXPECT_EQ(recovery
                  .decide("https://nutzer:geheim@hub.example.de/akte?token=abc#teil", true, false,
                          end, PageProcessRecovery::Clock::now())
                  .log_line,
              line);
  }
  PageProcessRecovery recovery;
  EXPECT_EQ(recovery.decide("", false, false, PageProcessEnd::crashed, {}).log_line,
            "Seitenprozess beendet (abgestürzt): (keine Adresse)");
}

}  // namespace
}  // namespace kelvo
