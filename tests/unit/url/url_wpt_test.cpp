// Runs every case of the web-platform-tests URL parsing data against the parser.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

#include "url/url.h"
#include "wpt_json.h"

namespace kelvo {
namespace {

// A URL without a stored port gives the empty string, which is how the test data writes it.
std::string port_text(const Url& url) {
  return url.port() ? std::to_string(*url.port()) : std::string();
}

std::string prefixed(const char* prefix, const std::optional<std::string>& value) {
  return value && !value->empty() ? prefix + *value : std::string();
}

// Returns the mismatches of one case; empty when it passes.
std::string check_case(const nlohmann::json& test) {
  const std::string input = test["input"].get<std::string>();
  std::optional<Url> base;
  if (test.contains("base") && !test["base"].is_null()) {
    auto parsed_base = Url::parse(test["base"].get<std::string>());
    if (!parsed_base) {
      // If the base does not parse, the case passes only when the data expects failure.
      return test.value("failure", false) ? std::string() : "base failed to parse";
    }
    base = std::move(parsed_base.value());
  }
  auto parsed = Url::parse(input, base ? &*base : nullptr);
  // The key is missing from cases that should succeed, so its default is false.
  if (test.value("failure", false)) {
    return parsed ? "expected failure, got " + parsed->href() : std::string();
  }
  if (!parsed) return "failed: " + parsed.error().text();
  const Url& url = *parsed;
  const std::string hostname = url.host();
  const std::string port = port_text(url);
  // The names are the keys of the test data, whose values follow the JavaScript URL properties.
  // The delimiters are therefore added here: the colon after the scheme, "?" and "#", and the port
  // after the host.
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},
      {"protocol", url.scheme() + ":"},
      {"username", url.username()},
      {"password", url.password()},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.pathname()},
      {"search", prefixed("?", url.query())},
      {"hash", prefixed("#", url.fragment())},
      {"origin", url.origin().serialize()},
  };
  std::string mismatches;
  for (const auto& [key, value] : actual) {
    // A key that the case does not carry is left unchecked.
    if (!test.contains(key)) continue;
    const std::string expected = test[key].get<std::string>();
    if (expected != value)
      mismatches += std::string(key) + ": got '" + value + "' want '" + expected + "'; ";
  }
  return mismatches;
}

TEST(UrlWpt, EveryCaseOfUrlTestData) {
  const auto cases = test::load_wpt_json(KELVO_TEST_DATA_DIR "/wpt-url/urltestdata.json");
  int passed = 0;
  int failed = 0;
  for (const auto& test : cases) {
    if (test.is_string()) continue;  // comments between the cases
    const std::string mismatches = check_case(test);
    if (mismatches.empty()) {
      ++passed;
    } else {
      ++failed;
      // ADD_FAILURE does not stop the test, so one run lists every mismatch.
      ADD_FAILURE() << "input '" << test["input"].get<std::string>() << "' base "
                    << test["base"].dump() << ": " << mismatches;
    }
  }
  std::cout << "urltestdata: " << passed << " passed, " << failed << " failed\n";
  // The fixed number also catches cases that go missing from the data, which a check for zero
  // failures would not. It has to be updated along with the data file.
  EXPECT_EQ(passed, 891);
}

}  // namespace
}  // namespace kelvo
