#include <gtest/gtest.h>

#include "bridge/command_module.h"

namespace kelvo {
namespace {

using nlohmann::json;

// The reason names what arrived: how a page's value travelled (a Uint8Array as a sequence, a Map
// as a map) shows in the answer.
TEST(ArgumentTexts, InvalidTypeNamesTheValueThatArrived) {
  const struct {
    json value;
    const char* text;
  } cases[] = {
      {json::array({1, 2, 255}), "invalid type: sequence, expected a string"},
      {json::object({{"0", 1}}), "invalid type: map, expected a string"},
      {json(nullptr), "invalid type: null, expected a string"},
      {json(true), "invalid type: boolean `true`, expected a string"},
      {json(-3), "invalid type: integer `-3`, expected a string"},
      {json(4294967296u), "invalid type: integer `4294967296`, expected a string"},
      {json(1.5), "invalid type: floating point `1.5`, expected a string"},
      {json("a\"b"), "invalid type: string \"a\\\"b\", expected a string"},
      // Ill-formed UTF-8 from a page must not throw while the answer is written.
      {json("\xff"), "invalid type: string \"\xef\xbf\xbd\", expected a string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(invalid_type_text(c.value, "a string"), c.text) << c.value.type_name();
}

}  // namespace
}  // namespace kelvo
