#pragma once
// What the window does when the engine's process behind its page has ended (crashed, killed, out
// of memory): the page is gone and the window would keep its last picture, with a title bar
// whose buttons do nothing. A value the window carries out; it keeps no engine state.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace kelvo {

struct PageRecovery {
  enum class Action {
    reload_page,      // the hub page again, at its address
    start_again,      // the loading page: the start-up sequence shows the hub or the error page
    show_error_page,  // the local error page with its retry button
    give_up,          // the error page itself keeps failing: nothing more is tried (never for
                      // `engine_ended`, whose new engine would stay empty)
  };
  Action action;
  std::string url;       // for reload_page
  std::string log_line;  // always written
};

class PageProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends this close together are one failing page, not bad luck: the user gets the error page.
  static constexpr std::chrono::seconds kRepeatWindow{60};

  // `url`: the page the process was showing; `hub_page`: whether it was one of the hub's pages;
  // `error_page`: whether it was the local error page.
  PageRecovery decide(std::string_view url, bool hub_page, bool error_page, PageProcessEnd end,
                      Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_end_;
  int repeated_ = 0;
};

}  // namespace kelvo
