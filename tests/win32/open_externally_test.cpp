#include <gtest/gtest.h>

#include <string>

#include "https_handler.h"
#include "platform/win32/win32_desktop.h"
#include "test_process.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(OpenExternally, HttpsAddressReachesTheRegisteredHandlerWithoutWaiting) {
  test::StandInBrowser browser;
  ASSERT_TRUE(browser.ok());
  const auto& record = browser.record();
  // The handler takes its time; the shell must not.
  SetEnvironmentVariableW(L"KELVO_STAND_IN_SLEEP_MS", L"3000");

  const std::string url = "https://hub.example/seite?a=1&b=zwei%20drei#teil";
  const auto before = std::chrono::steady_clock::now();
  open_externally(url);
  const auto took = std::chrono::steady_clock::now() - before;
  SetEnvironmentVariableW(L"KELVO_STAND_IN_SLEEP_MS", nullptr);

  // The handler sleeps 3000 ms, so returning within 2500 ms with no record written yet shows that
  // the call did not wait for it.
  EXPECT_LT(took, 2500ms);
  EXPECT_FALSE(std::filesystem::exists(record));
  ASSERT_TRUE(test::wait_for_content(record, 30s));
  const auto got = test::read_lines(record);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], url);
}

}  // namespace
}  // namespace kelvo
