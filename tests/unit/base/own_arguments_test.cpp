/*
 * Checks how a block of NUL-separated arguments is split, and that the running program finds
 * itself first in its own list.
 */
#include "base/own_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(OwnArguments, SplitsTheKernelsBlock) {
  using Args = std::vector<std::string>;
  // The length is explicit because the text contains NULs. Two in a row give an empty argument,
  // while the last one only ends "d".
  EXPECT_EQ(split_argument_block(std::string("a\0b c\0\0d\0", 9)), (Args{"a", "b c", "", "d"}));
  EXPECT_EQ(split_argument_block(std::string("last-without-nul")), (Args{"last-without-nul"}));
  EXPECT_EQ(split_argument_block(std::string()), Args{});
}

TEST(OwnArguments, StartsWithThisProgram) {
  auto arguments = own_arguments();
  ASSERT_TRUE(arguments.ok()) << arguments.error().text();
  ASSERT_FALSE(arguments->empty());
  EXPECT_NE(arguments->front().find("own_arguments_test"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
