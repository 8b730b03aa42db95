#pragma once
// The standard-error line for a call with a wrong invoke key. A page can make such calls without
// end, and the line must not give the process's key away: the key is shown redacted, what the
// call carried is cut short and made printable, and lines are rationed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

class WrongKeyLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // A burst of this many lines, then one more for each interval that passes.
  static constexpr int kBurst = 10;
  static constexpr std::chrono::seconds kInterval{1};
  static constexpr std::size_t kReceivedShown = 64;

  // Without a clock, the steady clock.
  explicit WrongKeyLog(std::size_t key_length, Clock clock = {});

  // The lines to write for one more such call (with their line ends), or nothing while lines are
  // rationed. After a pause, a first line says how many calls went unlogged.
  std::optional<std::string> line_for(std::string_view received);

 private:
  std::string redacted_key_;
  Clock clock_;
  double tokens_ = kBurst;
  std::chrono::steady_clock::time_point last_;
  std::uint64_t left_out_ = 0;
};

}  // namespace kelvo
