/*
 * Loads a JSON data file, repairing its raw text before parsing. Escaped surrogates without a
 * partner are rewritten first, because the parser throws on them. A file that cannot be opened and
 * malformed JSON both end in an exception.
 */
#include "wpt_json.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvo::test {

namespace {

bool read_escape(const std::string& text, std::size_t at, unsigned& unit) {
  // One escape is six characters long, and the bounds check also covers a look past the end for a
  // second half.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
  unit = static_cast<unsigned>(std::stoul(text.substr(at + 2, 4), nullptr, 16));
  return true;
}

std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      unsigned unit = 0;
      if (text[i + 1] == 'u' && read_escape(text, i, unit) && unit >= 0xD800 && unit <= 0xDFFF) {
        unsigned next = 0;
        if (unit <= 0xDBFF && read_escape(text, i + 6, next) && next >= 0xDC00 && next <= 0xDFFF) {
          // Both halves are copied as 12 characters. The index moves by 11 and the loop adds the
          // last one.
          out.append(text, i, 12);
          i += 11;
        } else {
          out += "\\uFFFD";
          i += 5;
        }
        continue;
      }
      out.append(text, i, 2);  // keeps "\\" pairs from being read as escapes
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  std::stringstream contents;
  contents << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(contents.str()));
}

}  // namespace kelvo::test
