// The build-time embedder's pieces: the inline-script scan and the CSP hash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csp_hash.h"
#include "inline_scripts.h"

namespace kelvo {
namespace {

// The expected strings include the single quotes and the sha256- prefix, so the function returns a
// complete CSP source expression and callers must not add quotes themselves.
TEST(CspHash, IsSha256InStandardBase64) {
  // Digests of "" and "abc" (FIPS 180-2), in standard base64 with padding.
  EXPECT_EQ(csp_sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

struct ScanCase {
  std::string name;
  std::string html;
  // Expected script texts in document order. An empty list means no inline script was found, while
  // {""} means one was found with nothing in it.
  std::vector<std::string> bodies;
};

// The mere presence of a src attribute makes a script external, even without a value. In the
// data-x case src is only an attribute value and the > sits inside quotes, so neither hides the
// body d().
TEST(InlineScripts, FindsScriptElementsWithoutSrc) {
  const ScanCase cases[] = {
      {"none", "<!doctype html><p>x</p>", {}},
      {"external only", "<script src=\"laden.js\"></script>", {}},
      {"src without value", "<script src>x()</script>", {}},
      {"inline", "<p><script>a()</script>", {"a()"}},
      {"inline and external",
       "<script src=a.js></script><script type=module>b()</script>",
       {"b()"}},
      {"upper case", "<SCRIPT>c()</SCRIPT >", {"c()"}},
      {"markup inside script", "<script>if (a < b) x('<p>');</script>", {"if (a < b) x('<p>');"}},
      {"quoted src-like text", "<script data-x=\"src\" title='>'>d()</script>", {"d()"}},
      {"empty inline", "<script></script>", {""}},
      {"unterminated", "<script>e()", {"e()"}},
      {"in a comment", "<!-- <script>no()</script> --><script>f()</script>", {"f()"}},
      {"in an attribute", "<div title=\"<script>no()</script>\"></div>", {}},
      {"in a style", "<style>p::after{content:'<script>no()</script>'}</style>", {}},
      {"in a textarea", "<textarea><script>no()</script></textarea>", {}},
      {"end tag inside script text",
       "<script>let s = '</scripts>';</script>",
       {"let s = '</scripts>';"}},
      {"other tag with the same start", "<scripts>no()</scripts>", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    // Each body is built into a std::string so that found has the same type as c.bodies and can be
    // compared directly.
    for (const auto body : inline_script_bodies(c.html)) found.emplace_back(body);
    EXPECT_EQ(found, c.bodies) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
