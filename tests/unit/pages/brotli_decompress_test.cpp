/*
 * Checks brotli_decompress against streams made by the Brotli encoder itself: intact ones must
 * come back unchanged, damaged ones must give an error with a text.
 */
#include "pages/brotli_decompress.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
  // The encoder reads this as the room available and overwrites it with the bytes written, so the
  // buffer is cut to it afterwards.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(BrotliDecompress, RoundTripsSmallEmptyAndHighlyCompressedInput) {
  std::string big;
  // Gives 1,200,000 bytes of text from a tiny stream, so the output has to grow while
  // decompressing.
  for (int i = 0; i < 200000; ++i) big += "Kelvo ";  // far beyond the first output guess
  for (const std::string& text : {std::string("<!doctype html>"), std::string(), big}) {
    auto out = brotli_decompress(compress(text));
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(as_text(*out), text);
  }
}

TEST(BrotliDecompress, RefusesBrokenStreams) {
  const auto good = compress("Kelvo Hub startet, Kelvo Hub startet, Kelvo Hub startet");

  // Keeps the truncated stream from being empty, which would make it the same case as the last
  // one.
  ASSERT_GT(good.size(), 1u);
  const std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<unsigned char> garbage = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // No input at all is an error, unlike the compressed empty text above, whose stream is not
  // empty.
  const std::vector<unsigned char> nothing;

  for (const auto& stream : {truncated, trailing, garbage, nothing}) {
    auto out = brotli_decompress(stream);
    EXPECT_FALSE(out.ok()) << "size " << stream.size();
    if (!out.ok()) {
      EXPECT_FALSE(out.error().text().empty());
    }
  }
}

}  // namespace
}  // namespace kelvo
