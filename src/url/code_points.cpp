/*
 * Turns a sequence of code points into UTF-8 text, in input order.
 */
#include "url/code_points.h"

#include "base/utf8.h"

namespace kelvo {

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) append_utf8(out, cp);
  return out;
}

}  // namespace kelvo
