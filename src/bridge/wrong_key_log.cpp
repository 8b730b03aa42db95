/*
 * Limits how often wrong-key lines are produced with a token count refilled from the time between
 * calls, and builds the text of the lines that are let through.
 */
#include "bridge/wrong_key_log.h"

#include <algorithm>

namespace kelvo {

WrongKeyLog::WrongKeyLog(std::size_t key_length, Clock clock)
    : redacted_key_(key_length, '*'), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  last_ = clock_();
}

std::optional<std::string> WrongKeyLog::line_for(std::string_view received) {
  const auto now = clock_();
  const std::chrono::duration<double> passed = now - last_;
  last_ = now;
  // Refills by elapsed time and caps at the burst. With the count at 0, a call 0.4 s later finds
  // 0.4 and is left out; another 0.7 s after that finds 1.1 and is logged.
  tokens_ = std::min<double>(kBurst, tokens_ + passed.count() / kInterval.count());
  if (tokens_ < 1) {
    ++left_out_;
    return std::nullopt;
  }
  tokens_ -= 1;

  std::string lines;
  if (left_out_ > 0) {
    lines += "__SHELL_INVOKE_KEY__ " + std::to_string(left_out_) +
             " more calls with a wrong key were not logged\n";
    left_out_ = 0;
  }
  // What the call carried is the page's text: one line, printable, and short.
  std::string shown;
  for (char c : received.substr(0, kReceivedShown)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (received.size() > kReceivedShown) shown += "...";
  lines += "__SHELL_INVOKE_KEY__ expected " + redacted_key_ + " but received " + shown + "\n";
  return lines;
}

}  // namespace kelvo
