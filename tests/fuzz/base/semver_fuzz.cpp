// Version texts come from a server's manifest and from signatures: parse anything without
// crashing, and keep parse, text form and order consistent with each other.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/semver.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A tab splits the input into two versions, so ordering is exercised on parsed pairs.
  const std::size_t tab = input.find('\t');
  const std::string_view first = input.substr(0, tab);
  const std::string_view second = tab == std::string_view::npos ? first : input.substr(tab + 1);

  auto a = kelvo::SemVer::parse(first);
  if (a.ok()) {
    // The grammar has exactly one spelling per version.
    check(a->to_string() == first);
    auto again = kelvo::SemVer::parse(a->to_string());
    check(again.ok() && *again == *a);
    check(kelvo::compare(*a, *a) == 0);
  } else {
    check(!a.error().text().empty());
  }

  auto b = kelvo::SemVer::parse_lenient_v(second);
  if (a.ok() && b.ok()) {
    const auto ab = kelvo::compare(*a, *b);
    const auto ba = kelvo::compare(*b, *a);
    check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    check((ab == 0) == (*a == *b));
  }
  return 0;
}
