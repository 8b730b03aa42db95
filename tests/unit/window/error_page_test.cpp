/*
 * Pins down the address of the error page and the check that recognises it, which have to agree
 * with each other.
 */
#include "window/error_page.h"

#include <gtest/gtest.h>

#include "config/platform_table.h"

namespace kelvo {
namespace {

TEST(ErrorPageTest, AddressIsTheLocalOriginWithTheQuery) {
  EXPECT_EQ(error_page_url(), std::string(platform_table().local_origin) + "/?fehler");
  auto url = Url::parse(error_page_url());
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(is_error_page(*url));
}

TEST(ErrorPageTest, OnlyTheLocalPageWithExactlyThatQueryIsIt) {
  const std::string local(platform_table().local_origin);
  // Both paths of the local page and a fragment are accepted, but the query must match to the
  // letter: a value or a capital F makes it another page. Port 8080 makes the last address a
  // foreign origin.
  const struct {
    std::string address;
    bool error_page;
  } cases[] = {
      {local + "/?fehler", true},
      {local + "/index.html?fehler", true},
      {local + "/?fehler#oben", true},
      {local + "/", false},
      {local + "/?fehler=1", false},
      {local + "/?Fehler", false},
      {"https://hub.example/?fehler", false},
      {"http://app.localhost:8080/?fehler", false},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.address);
    ASSERT_TRUE(url.ok()) << c.address;
    EXPECT_EQ(is_error_page(*url), c.error_page) << c.address;
  }
}

}  // namespace
}  // namespace kelvo
