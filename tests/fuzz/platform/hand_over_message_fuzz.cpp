// The hand-over payload decoder on any bytes and dwData: no crash, valid UTF-8 out, and a
// decoded 1543 message encodes back to the same bytes once made valid.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/utf8.h"
#include "platform/hand_over_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the kind: mostly the two known ones, sometimes another.
  const std::uint64_t kinds[] = {kelvo::kHandOverData, kelvo::kHandOverDataPiped, 0, 1544};
  const std::uint64_t dw_data = kinds[data[0] % 4];
  std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  auto decoded = kelvo::decode_hand_over(dw_data, payload);
  if (dw_data != kelvo::kHandOverData && dw_data != kelvo::kHandOverDataPiped) {
    if (decoded) std::abort();
    return 0;
  }
  if (!decoded) std::abort();
  if (!kelvo::is_valid_utf8(decoded->working_directory)) std::abort();
  for (const auto& argument : decoded->arguments)
    if (!kelvo::is_valid_utf8(argument)) std::abort();
  if (dw_data == kelvo::kHandOverData &&
      kelvo::encode_hand_over(*decoded) != kelvo::utf8_with_replacement(payload))
    std::abort();
  return 0;
}
