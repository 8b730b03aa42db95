#include "pages/request_name.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

struct NameCase {
  std::string path;  // appended to the origin
  std::string name;
};

class RequestNameTest : public testing::TestWithParam<std::string> {};

// The same table for the Linux and the Windows form of the local origin.
TEST_P(RequestNameTest, PathBelowOriginBecomesName) {
  const std::string origin = GetParam();
  const NameCase cases[] = {
      {"", "index.html"},
      {"/", "index.html"},
      {"/?fehler", "index.html"},
      {"?fehler", "index.html"},
      {"/#anker", "index.html"},
      {"/laden.css/", "laden.css"},
      {"/laden%2Ecss", "laden.css"},
      {"/laden%2ecss?x=%2F#y", "laden.css"},
      {"/index", "index"},
      {"/anything/else", "anything/else"},
      {"/start", "start"},
      {"/a%2Fb", "a/b"},
      {"/%", "%"},
      {"/%zz", "%zz"},
      {"/100%", "100%"},
      {"/%C3%A4", "\xC3\xA4"},
      {"/%FF", "\xEF\xBF\xBD"},
      {"/%C3", "\xEF\xBF\xBD"},
      {"/\xC3", "\xEF\xBF\xBD"},
      {"//", ""},    // one "/" goes at the end, one at the front
      {"///", "/"},  // only one of each is removed
      {"/laden.css//", "laden.css/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(request_name(origin + c.path, origin), c.name) << "path: " << c.path;
}

INSTANTIATE_TEST_SUITE_P(BothOrigins, RequestNameTest,
                         testing::Values("app://localhost", "http://app.localhost"));

TEST(RequestName, AddressOfAnotherOriginAsksForTheIndex) {
  EXPECT_EQ(request_name("https://example.org/laden.css", "app://localhost"), "index.html");
  EXPECT_EQ(request_name("app://localhost/laden.css", "http://app.localhost"), "index.html");
  EXPECT_EQ(request_name("", "app://localhost"), "index.html");
}

}  // namespace
}  // namespace kelvo
