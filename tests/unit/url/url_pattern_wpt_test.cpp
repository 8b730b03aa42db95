// Runs the web-platform-tests URL Pattern cases that use only what the matcher supports:
// fixed text and "*" wildcards, pattern strings (with an optional base) and dictionaries.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "url/url_pattern.h"
#include "wpt_json.h"

namespace kelvo {
namespace {

using nlohmann::json;

// Pairs the component names used as JSON keys with the matcher's parts. check_case walks this
// table, so a part left out of it would not be compared.
constexpr std::pair<const char*, UrlPatternPart> kParts[] = {
    {"protocol", UrlPatternPart::kProtocol}, {"username", UrlPatternPart::kUsername},
    {"password", UrlPatternPart::kPassword}, {"hostname", UrlPatternPart::kHostname},
    {"port", UrlPatternPart::kPort},         {"pathname", UrlPatternPart::kPathname},
    {"search", UrlPatternPart::kSearch},     {"hash", UrlPatternPart::kHash},
};

// Bytes from 0x80 up belong to non-ASCII characters and are all taken as name characters. The cast
// is needed because char may be signed, which would make those bytes negative.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool is_modifier(char c) {
  return c == '?' || c == '+' || c == '*';
}

// Named groups, regexp groups other than "(.*)", nested braces and modifiers are outside what
// the matcher supports.
bool uses_unsupported_syntax(const std::string& text, bool constructor_string) {
  // One flag is enough to track groups, because a second opening brace ends the scan at once.
  bool in_group = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // At the end of the text the NUL stands in for the next character. It is neither a modifier
    // nor the start of a name, so the checks below need no bounds test of their own.
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '\\') {
      // The escaped character is skipped together with its backslash, so "\:id" is fixed text and
      // not a named group.
      ++i;
      continue;
    }
    if (c == '{') {
      if (in_group) return true;
      in_group = true;
    } else if (c == '}') {
      // A closing brace without an opening one is sorted out here as well.
      if (!in_group || is_modifier(next)) return true;
      in_group = false;
    } else if (c == '(') {
      if (text.compare(i, 4, "(.*)") != 0) return true;
      // This moves to the closing parenthesis, so that the branch for a stray ")" does not see it.
      // The character after it is then checked for a modifier.
      i += 3;
      if (i + 1 < text.size() && is_modifier(text[i + 1])) return true;
    } else if (c == ')' || c == '+') {
      // A "+" counts as unsupported wherever it stands unescaped, even where it follows nothing it
      // could modify.
      return true;
    } else if (c == ':' && is_name_start(next)) {
      return true;
    } else if (c == '*' && is_modifier(next)) {
      // Only the first star of "**" gets this far, and the second is its modifier.
      return true;
    } else if (c == '?' && !constructor_string) {
      // In a constructor string a "?" may begin the search part, so it is let through there. A
      // dictionary value is a single component, where it can only be a modifier.
      return true;
    }
  }
  return false;
}

// Gives nullopt for a value that is not a string, for unsupported syntax and for an unknown key.
// build_pattern reports all three with the same reason.
std::optional<UrlPatternInit> to_init(const json& object) {
  UrlPatternInit init;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (key == "baseURL") {
      // The base is a plain URL and not a pattern, so it skips the syntax check. A "?" in it is an
      // ordinary query.
      init.base_url = text;
      continue;
    }
    if (uses_unsupported_syntax(text, false)) return std::nullopt;
    if (key == "protocol")
      init.protocol = text;
    else if (key == "username")
      init.username = text;
    else if (key == "password")
      init.password = text;
    else if (key == "hostname")
      init.hostname = text;
    else if (key == "port")
      init.port = text;
    else if (key == "pathname")
      init.pathname = text;
    else if (key == "search")
      init.search = text;
    else if (key == "hash")
      init.hash = text;
    else
      return std::nullopt;
  }
  return init;
}

// Builds the pattern when the case only uses supported forms; otherwise names the reason.
std::optional<Result<UrlPattern>> build_pattern(const json& args, std::string& skip_reason) {
  // Storing the reason and returning nullopt in one call lets each early exit below be a single
  // return statement.
  auto skip = [&skip_reason](const char* reason) -> std::optional<Result<UrlPattern>> {
    skip_reason = reason;
    return std::nullopt;
  };
  const char* const kSyntax = "named groups, regexp groups, nested braces or modifiers";
  if (args.size() == 1 && args[0].is_string()) {
    const std::string text = args[0].get<std::string>();
    // This check has to come before parsing. The matcher refuses such syntax with an error, which
    // would look like a failed case, or like a pass where the data expects an error.
    if (uses_unsupported_syntax(text, true)) return skip(kSyntax);
    return UrlPattern::parse(text);
  }
  if (args.size() == 2 && args[0].is_string() && args[1].is_string()) {
    const std::string text = args[0].get<std::string>();
    if (uses_unsupported_syntax(text, true)) return skip(kSyntax);
    return UrlPattern::parse(text, args[1].get<std::string>());
  }
  if (args.size() == 1 && args[0].is_object()) {
    auto init = to_init(args[0]);
    if (!init) return skip(kSyntax);
    return UrlPattern::parse(*init);
  }
  return skip("an options dictionary (ignoreCase) or a dictionary with a separate base");
}

// nullopt when the input form is not supported.
std::optional<bool> run_match(const UrlPattern& pattern, const json& inputs) {
  // The values of an input dictionary are parts of a URL, not patterns, so they are not checked
  // for pattern syntax.
  if (inputs.size() == 1 && inputs[0].is_object()) {
    UrlPatternInit init;
    for (const auto& [key, value] : inputs[0].items()) {
      const std::string text = value.get<std::string>();
      if (key == "protocol")
        init.protocol = text;
      else if (key == "username")
        init.username = text;
      else if (key == "password")
        init.password = text;
      else if (key == "hostname")
        init.hostname = text;
      else if (key == "port")
        init.port = text;
      else if (key == "pathname")
        init.pathname = text;
      else if (key == "search")
        init.search = text;
      else if (key == "hash")
        init.hash = text;
      else if (key == "baseURL")
        init.base_url = text;
      else
        return std::nullopt;
    }
    return pattern.matches(init);
  }
  if (inputs.empty() || inputs.size() > 2 || !inputs[0].is_string()) return std::nullopt;
  if (inputs.size() == 2 && !inputs[1].is_string()) return std::nullopt;
  std::optional<Url> base;
  if (inputs.size() == 2) {
    auto parsed_base = Url::parse(inputs[1].get<std::string>());
    // A base that does not parse is a valid outcome, "no match". It differs from nullopt, which
    // takes the case out of the selection.
    if (!parsed_base) return false;
    base = std::move(parsed_base.value());
  }
  // Parsing gets a pointer into the optional, so base is declared outside the block that fills it.
  auto url = Url::parse(inputs[0].get<std::string>(), base ? &*base : nullptr);
  return url && pattern.matches(*url);
}

// Returns the mismatches of a selected case, or nullopt with the reason it is not selected.
std::optional<std::string> check_case(const json& test, std::string& skip_reason) {
  // A missing key becomes JSON null, so "absent" and "null" both mean that no match is expected.
  // The conditional yields a temporary, which the const reference keeps alive to the end of the
  // function.
  const json& expected_match = test.contains("expected_match") ? test["expected_match"] : json();
  if (expected_match.is_string()) {
    skip_reason = "matching throws (dictionary input with a separate base)";
    return std::nullopt;
  }
  auto pattern = build_pattern(test["pattern"], skip_reason);
  if (!pattern) return std::nullopt;
  const bool error_expected = test.contains("expected_obj") && test["expected_obj"] == "error";
  if (error_expected) {
    // For these cases the refusal is the whole expectation, so neither components nor inputs are
    // looked at.
    return pattern->ok() ? "expected an error" : std::string();
  }
  if (!pattern->ok()) return "failed: " + pattern->error().text();
  const UrlPattern& compiled = pattern->value();
  std::string mismatches;
  for (const auto& [name, part] : kParts) {
    // Stays empty when the data says nothing about a component, which is then not compared. A
    // value in expected_obj takes precedence over the list of empty components.
    std::optional<std::string> expected;
    if (test.contains("expected_obj") && test["expected_obj"].contains(name)) {
      expected = test["expected_obj"][name].get<std::string>();
    } else if (test.contains("exactly_empty_components")) {
      for (const auto& empty : test["exactly_empty_components"]) {
        if (empty == name) expected = "";
      }
    }
    const std::string actual = compiled.pattern_string(part);
    if (expected && *expected != actual) {
      mismatches += std::string(name) + ": got '" + actual + "' want '" + *expected + "'; ";
    }
  }
  if (test.contains("inputs")) {
    const auto matched = run_match(compiled, test["inputs"]);
    if (!matched) {
      skip_reason = "an input form other than a URL string or a dictionary";
      return std::nullopt;
    }
    // Any expected_match other than null means the pattern should match. Only that yes or no is
    // compared, not the groups the data lists.
    if (*matched != !expected_match.is_null()) {
      mismatches += std::string("match: got ") + (*matched ? "true" : "false");
    }
  }
  return mismatches;
}

TEST(UrlPatternWpt, SupportedCasesOfUrlPatternTestData) {
  const auto cases =
      test::load_wpt_json(KELVO_TEST_DATA_DIR "/wpt-urlpattern/urlpatterntestdata.json");
  // Each case is either selected or counted under its skip reason, so these two sums add up to the
  // number of cases.
  int selected = 0;
  int passed = 0;
  std::map<std::string, int> skipped;
  for (const auto& test : cases) {
    std::string skip_reason;
    const auto mismatches = check_case(test, skip_reason);
    if (!mismatches) {
      ++skipped[skip_reason];
      continue;
    }
    ++selected;
    if (mismatches->empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << test.dump() << "\n  " << *mismatches;
    }
  }
  std::cout << "urlpatterntestdata: " << cases.size() << " cases, " << selected << " selected, "
            << passed << " passed\n";
  for (const auto& [reason, count] : skipped)
    std::cout << "  not selected, " << reason << ": " << count << "\n";
  EXPECT_EQ(passed, selected);
  // Without this, a filter that skipped every case would leave 0 equal to 0 and the test would
  // pass.
  EXPECT_GT(selected, 0);
}

}  // namespace
}  // namespace kelvo
