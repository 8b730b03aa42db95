#include "platform/hand_over_message.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using namespace std::string_literals;

TEST(HandOverMessage, NamesFollowTheIdentifier) {
  auto names = single_instance_names("de.kelvo.hub");
  EXPECT_EQ("de.kelvo.hub-sim", names.lock);
  EXPECT_EQ("de.kelvo.hub-sic", names.window_class);
  EXPECT_EQ("de.kelvo.hub-siw", names.window_title);
}

TEST(HandOverMessage, EncodesWorkingDirectoryThenZeroAndArgumentEach) {
  EXPECT_EQ("C:\\Users\\a\0C:\\kelvo.exe\0--x\0"s,
            encode_hand_over({{"C:\\kelvo.exe", "--x", ""}, "C:\\Users\\a"}));
  EXPECT_EQ("", encode_hand_over({{}, ""}));
  // Not UTF-8: replaced, never passed on as is.
  EXPECT_EQ("a\xEF\xBF\xBD\0\xEF\xBF\xBD"s, encode_hand_over({{"\xC3"}, "a\xFF"}));
}

TEST(HandOverMessage, DecodesBothKindsAndIgnoresOthers) {
  struct Case {
    std::uint64_t data;
    std::string payload;
    HandOver expected;
  } cases[] = {
      {1543, "C:\\w\0p.exe\0a b\0"s, {{"p.exe", "a b", ""}, "C:\\w"}},
      {1543, "", {{}, ""}},
      {1543, "\0\0"s, {{"", ""}, ""}},
      {1543, "w\xFF\0\xE2\x82"s, {{"\xEF\xBF\xBD"}, "w\xEF\xBF\xBD"}},
      {1542, "C:\\w|p.exe|--x", {{"p.exe", "--x"}, "C:\\w"}},
      {1542, "C:\\w|p.exe\0|ignored"s, {{"p.exe"}, "C:\\w"}},
      {1542, "only", {{}, "only"}},
      {1542, "\0a|b"s, {{}, ""}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_hand_over(c.data, c.payload);
    ASSERT_TRUE(decoded.has_value()) << c.payload;
    EXPECT_EQ(c.expected.working_directory, decoded->working_directory) << c.payload;
    EXPECT_EQ(c.expected.arguments, decoded->arguments) << c.payload;
  }
  EXPECT_FALSE(decode_hand_over(0, "x").has_value());
  EXPECT_FALSE(decode_hand_over(1544, "x\0y"s).has_value());
}

TEST(HandOverMessage, RoundTrip) {
  HandOver original{{"/usr/bin/kelvo-hub", "--ärger", "a|b", ""}, "/home/ü"};
  EXPECT_EQ(original, decode_hand_over(kHandOverData, encode_hand_over(original)));
}

}  // namespace
}  // namespace kelvo
