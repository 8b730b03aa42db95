/*
 * Packs a start's working directory and arguments into one byte string and reads them back. Both
 * payload forms go through split and then from_pieces, which takes the first piece as the
 * directory and the rest as arguments.
 */
#include "platform/hand_over_message.h"

#include "base/utf8.h"

namespace kelvo {
namespace {

// Keeps empty pieces and returns at least one, which from_pieces needs for its front(): "a||b"
// gives "a", "", "b", and empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

HandOver from_pieces(std::vector<std::string> pieces) {
  HandOver hand_over;
  hand_over.working_directory = std::move(pieces.front());
  hand_over.arguments.assign(std::make_move_iterator(pieces.begin() + 1),
                             std::make_move_iterator(pieces.end()));
  return hand_over;
}

}  // namespace

SingleInstanceNames single_instance_names(std::string_view app_id) {
  const std::string id(app_id);
  return {id + "-sim", id + "-sic", id + "-siw"};
}

std::string encode_hand_over(const HandOver& hand_over) {
  std::string payload = utf8_with_replacement(hand_over.working_directory);
  for (const auto& argument : hand_over.arguments) {
    payload += '\0';
    payload += utf8_with_replacement(argument);
  }
  return payload;
}

std::optional<HandOver> decode_hand_over(std::uint64_t dw_data, std::string_view payload) {
  if (dw_data == kHandOverData) return from_pieces(split(utf8_with_replacement(payload), '\0'));
  if (dw_data == kHandOverDataPiped) {
    // With no zero byte, find returns npos and substr keeps the whole payload.
    std::string_view text = payload.substr(0, payload.find('\0'));
    return from_pieces(split(utf8_with_replacement(text), '|'));
  }
  return std::nullopt;
}

}  // namespace kelvo
