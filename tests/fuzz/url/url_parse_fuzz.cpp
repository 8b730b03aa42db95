// Parses arbitrary bytes as a URL, alone and against bases, and checks that what the parser
// writes out parses again to the very same text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void check_round_trip(const kelvo::Url& url) {
  const std::string href = url.href();
  auto again = kelvo::Url::parse(href);
  if (!again) {
    std::fprintf(stderr, "href does not parse again: %s\n", href.c_str());
    std::abort();
  }
  if (again->href() != href) {
    std::fprintf(stderr, "href changes when parsed again: %s -> %s\n", href.c_str(),
                 again->href().c_str());
    std::abort();
  }
  if (url.origin().serialize() != again->origin().serialize()) {
    std::fprintf(stderr, "origin changes when parsed again: %s\n", href.c_str());
    std::abort();
  }
}

void parse_and_check(std::string_view input, const kelvo::Url* base) {
  auto url = kelvo::Url::parse(input, base);
  if (url) check_round_trip(*url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  parse_and_check(input, nullptr);

  static const char* const kBases[] = {"https://user:pw@example.com:8443/a/b?q#f",
                                       "file:///C:/dir/file", "foo://host/p/q", "sc:opaque"};
  for (const char* base_text : kBases) {
    auto base = kelvo::Url::parse(base_text);
    if (base) parse_and_check(input, &*base);
  }

  // A NUL byte splits the input into a base and a reference.
  const std::size_t split = input.find('\0');
  if (split != std::string_view::npos) {
    auto base = kelvo::Url::parse(input.substr(0, split));
    if (base) parse_and_check(input.substr(split + 1), &*base);
  }
  return 0;
}
