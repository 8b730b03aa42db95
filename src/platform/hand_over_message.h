#pragma once
// The Windows form of a later start's hand-over: the names the first instance is found by and
// the WM_COPYDATA payload. Pure functions, so they are tested here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct SingleInstanceNames {
  std::string lock;          // named mutex
  std::string window_class;  // class of the hand-over window
  std::string window_title;  // title of the hand-over window
};
SingleInstanceNames single_instance_names(std::string_view app_id);

inline constexpr std::uint64_t kHandOverData = 1543;       // cwd, then "\0" + argument each
inline constexpr std::uint64_t kHandOverDataPiped = 1542;  // "cwd|arg|arg", up to a zero byte
inline constexpr int kHandOverSearchAttempts = 40;
inline constexpr std::chrono::milliseconds kHandOverSearchInterval{25};

struct HandOver {
  std::vector<std::string> arguments;  // program path first
  std::string working_directory;
  bool operator==(const HandOver&) const = default;
};

// The dwData 1543 payload; text that is not UTF-8 is sent with replacement characters. No
// trailing zero.
std::string encode_hand_over(const HandOver& hand_over);

// The message's payload by its dwData, read as UTF-8 with replacement. Nothing for any other
// dwData (the message is acknowledged and ignored).
std::optional<HandOver> decode_hand_over(std::uint64_t dw_data, std::string_view payload);

}  // namespace kelvo
