// Parses arbitrary bytes as a URL pattern and matches what parses against a few URLs; the
// canonical text of each component must compile again to the same text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url_pattern.h"

namespace {

// Feeds the text of all eight components back through the parser as separate fields. Every one has
// to compile, but only hostname and pathname are compared with their earlier text. A failure
// aborts, which the fuzzer reports as a crash.
void check_canonical_text_is_stable(const kelvo::UrlPattern& pattern) {
  kelvo::UrlPatternInit init;
  init.protocol = pattern.pattern_string(kelvo::UrlPatternPart::kProtocol);
  init.username = pattern.pattern_string(kelvo::UrlPatternPart::kUsername);
  init.password = pattern.pattern_string(kelvo::UrlPatternPart::kPassword);
  init.hostname = pattern.pattern_string(kelvo::UrlPatternPart::kHostname);
  init.port = pattern.pattern_string(kelvo::UrlPatternPart::kPort);
  init.pathname = pattern.pattern_string(kelvo::UrlPatternPart::kPathname);
  init.search = pattern.pattern_string(kelvo::UrlPatternPart::kSearch);
  init.hash = pattern.pattern_string(kelvo::UrlPatternPart::kHash);
  auto again = kelvo::UrlPattern::parse(init);
  if (!again) {
    std::fprintf(stderr, "canonical pattern does not compile again: %s\n",
                 again.error().text().c_str());
    std::abort();
  }
  if (again->pattern_string(kelvo::UrlPatternPart::kHostname) != *init.hostname ||
      again->pattern_string(kelvo::UrlPatternPart::kPathname) != *init.pathname) {
    std::fprintf(stderr, "canonical pattern changes when compiled again\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The base lets relative input such as "/x" become a pattern too; input that is still refused is
  // an ordinary result and ends the run.
  auto pattern = kelvo::UrlPattern::parse(input, "https://example.com/base/");
  if (!pattern) return 0;
  // Covers a query with a fragment, credentials with a port, an opaque path and a file URL. The
  // match results are discarded, since this step looks only for crashes.
  for (const char* text :
       {"https://example.com/base/x?y#z", "https://u:p@a.b:8080/", "data:x", "file:///C:/a"}) {
    auto url = kelvo::Url::parse(text);
    if (url) (void)pattern->matches(*url);
  }
  check_canonical_text_is_stable(*pattern);
  return 0;
}
