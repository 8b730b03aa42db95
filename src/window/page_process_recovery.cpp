#include "window/page_process_recovery.h"

#include "url/url.h"

namespace kelvo {
namespace {

std::string_view reason_text(PageProcessEnd end) {
  switch (end) {
    case PageProcessEnd::crashed:
      return "abgestürzt";
    case PageProcessEnd::out_of_memory:
      return "zu viel Speicher";
    case PageProcessEnd::ended_by_program:
      return "vom Programm beendet";
    case PageProcessEnd::engine_ended:
      return "Browserprozess beendet";
  }
  return "unbekannt";
}

// Without query and fragment: they may carry what the hub put there for the page alone.
std::string address_for_log(std::string_view url) {
  auto parsed = Url::parse(url);
  if (!parsed.ok()) return "(keine Adresse)";
  std::string address = parsed->scheme() + ":";
  if (parsed->has_host()) {
    address += "//" + parsed->host();
    if (parsed->port()) address += ":" + std::to_string(*parsed->port());
  }
  return address + parsed->pathname();
}

}  // namespace

PageRecovery PageProcessRecovery::decide(std::string_view url, bool hub_page, bool error_page,
                                         PageProcessEnd end, Clock::time_point now) {
  repeated_ = last_end_ && now - *last_end_ < kRepeatWindow ? repeated_ + 1 : 0;
  last_end_ = now;

  PageRecovery recovery;
  if (repeated_ == 0) {
    recovery.action =
        hub_page ? PageRecovery::Action::reload_page : PageRecovery::Action::start_again;
    if (hub_page) recovery.url = std::string(url);
  } else if (!error_page || repeated_ == 1 || end == PageProcessEnd::engine_ended) {
    // A fresh engine shows nothing of its own: giving up there would leave an empty window.
    recovery.action = PageRecovery::Action::show_error_page;
  } else {
    recovery.action = PageRecovery::Action::give_up;
  }
  recovery.log_line =
      "Seitenprozess beendet (" + std::string(reason_text(end)) + "): " + address_for_log(url);
  return recovery;
}

}  // namespace kelvo
