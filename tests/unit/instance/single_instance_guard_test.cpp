/*
 * Tests the guard that lets one running instance keep a claim and hear of later starts. A fake
 * platform stands in for the system: its claim function decides the outcome, and its event list
 * records what the guard asked for. The guard passes a receiver along with the claim, and what
 * arrives there goes to the callback given to answer_later_starts.
 */
#include "instance/single_instance_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"

namespace kelvo {
namespace {

using ::testing::ElementsAre;

TEST(SingleInstanceGuard, LaterStartIsToldSoAndHoldsNoClaim) {
  test::FakePlatform platform;
  platform.claim = [](const std::string&, SecondStartReceiver) {
    return InstanceClaimResult{true, nullptr};
  };
  SingleInstanceGuard guard(platform, "de.kelvo.hub");
  EXPECT_TRUE(guard.is_later_start());
  EXPECT_THAT(platform.events, ElementsAre("claim de.kelvo.hub"));
  guard.release();  // nothing to let go of
}

TEST(SingleInstanceGuard, FirstInstanceHearsLaterStartsAsUtf8AndLetsGoOnce) {
  test::FakePlatform platform;
  SecondStartReceiver receiver;
  int releases = 0;
  // Keeps the guard's receiver, so the test can call it the way the platform would on a later
  // start.
  platform.claim = [&](const std::string&, SecondStartReceiver r) {
    receiver = std::move(r);
    return InstanceClaimResult{false, std::make_unique<test::FakeClaim>([&] { ++releases; })};
  };
  SingleInstanceGuard guard(platform, "de.kelvo.hub");
  EXPECT_FALSE(guard.is_later_start());

  // A later start before anyone answers is dropped quietly.
  receiver({{"/usr/bin/kelvo-hub"}, "/"});

  std::vector<std::string> seen_arguments;
  std::string seen_cwd;
  guard.answer_later_starts([&](const std::vector<std::string>& arguments, const std::string& cwd) {
    seen_arguments = arguments;
    seen_cwd = cwd;
  });
  // Bytes that are not all UTF-8.
  receiver({{"/usr/bin/kelvo-hub", "--x", "\xFF"}, "/tmp/\xC3"});
  EXPECT_THAT(seen_arguments, ElementsAre("/usr/bin/kelvo-hub", "--x", "\xEF\xBF\xBD"));
  EXPECT_EQ("/tmp/\xEF\xBF\xBD", seen_cwd);

  guard.release();
  // The second call must do nothing, so the count stays at 1.
  guard.release();
  EXPECT_EQ(1, releases);
}

// A new program on trial asks to take the claim over and is then the first instance.
TEST(SingleInstanceGuard, AProgramOnTrialTakesTheClaimOver) {
  test::FakePlatform platform;
  platform.claim = [](const std::string&, SecondStartReceiver) {
    return InstanceClaimResult{false, std::make_unique<test::FakeClaim>([] {})};
  };
  // The mode changes the request itself: the platform sees a take-over and no ordinary claim
  // before it.
  SingleInstanceGuard guard(platform, "de.kelvo.hub", InstanceClaimMode::TakeOver);
  EXPECT_FALSE(guard.is_later_start());
  EXPECT_THAT(platform.events, ElementsAre("take over de.kelvo.hub"));
}

TEST(SingleInstanceGuard, NoClaimPossibleStartsAlone) {
  test::FakePlatform platform;
  // The fake is given no claim function here. The guard must still count as the first start, and
  // release must cope with having no claim.
  SingleInstanceGuard guard(platform, "de.kelvo.hub");
  EXPECT_FALSE(guard.is_later_start());
  guard.release();
}

}  // namespace
}  // namespace kelvo
