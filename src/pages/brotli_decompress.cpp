/*
 * Unpacks a complete brotli stream in memory with one decoder whose state carries over from round
 * to round. The decoder gets all the input at once, and the output buffer grows each time it fills
 * up. The loop ends with the unpacked bytes or with an error.
 */
#include "pages/brotli_decompress.h"

#include <brotli/decode.h>

#include <memory>
#include <string>

namespace kelvo {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const unsigned char> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return Error("brotli decoder cannot be created");

  // A first guess: 100 bytes in give room for 656. The added 256 keeps the size above zero for
  // empty input, as doubling zero would never make room.
  std::vector<std::uint8_t> out(stream.size() * 4 + 256);
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::size_t written = 0;
  for (;;) {
    // Worked out anew each round, because the resize below may move the buffer.
    std::uint8_t* next_out = out.data() + written;
    std::size_t available_out = out.size() - written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return Error("brotli stream is followed by extra bytes");
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // No further input exists to hand over, so a request for more means the stream stopped
        // early.
        return Error("brotli stream is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Error(std::string("brotli stream is corrupt: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace kelvo
