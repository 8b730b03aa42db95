#include "instance/instance_channel.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Programs already installed call this name: a change would leave a later start of the new
// version without its first instance.
TEST(InstanceChannel, TheNameInstalledProgramsCall) {
  InstanceChannel channel = instance_channel();
  EXPECT_EQ("de.kelvo.SingleInstance", channel.interface_name);
  EXPECT_EQ(std::chrono::milliseconds(10000), channel.hand_over_wait);
  EXPECT_EQ(std::chrono::milliseconds(2000), channel.release_wait);
}

}  // namespace
}  // namespace kelvo
