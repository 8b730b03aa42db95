/*
 * Builds a FakePlatform from the switches in one shared FakeBackend, which create_platform reads
 * when it is called, so later changes to them do not reach a platform already made.
 */
#include "fake_backend.h"

#include <iostream>

#include "fake_platform.h"

namespace kelvo {

test::FakeBackend& test::fake_backend() {
  static FakeBackend backend;
  return backend;
}

Result<std::unique_ptr<Platform>> create_platform(PlatformSettings) {
  const test::FakeBackend& backend = test::fake_backend();
  if (backend.no_display) return Error("no display could be opened");
  auto platform = std::make_unique<test::FakePlatform>();
  // The lambdas below keep this raw pointer; it stays valid because returning the platform moves
  // its owner and not the object.
  test::FakePlatform* fake = platform.get();
  fake->trace = &std::cerr;
  fake->fail_windows = backend.fail_windows;
  fake->claim = [fake, later = backend.later_start](const std::string&, SecondStartReceiver) {
    if (later) return InstanceClaimResult{true, nullptr};
    return InstanceClaimResult{
        false, std::make_unique<test::FakeClaim>([fake] { fake->event("claim released"); })};
  };
  fake->loop_.when_idle = [fake] {
    for (const auto& window : fake->windows)
      if (!window->closed) window->close();
  };
  return std::unique_ptr<Platform>(std::move(platform));
}

}  // namespace kelvo
