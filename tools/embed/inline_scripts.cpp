/*
 * Walks a page from left to right and collects views of its inline script text without building a
 * tree. The scan hops from one '<' to the next, jumping over comments, reading a start tag to its
 * end and skipping a raw-text element up to its own end tag. The index moves forward on each pass,
 * which is what ends the loop. The views point into the caller's text, so that text must outlive
 * them.
 */
#include "inline_scripts.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace kelvo {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass unchanged.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool ends_tag_name(char c) {
  return is_space(c) || c == '/' || c == '>';
}

// Elements whose content is text up to their own end tag, never markup.
constexpr std::array<std::string_view, 8> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"};

struct OpenTag {
  std::string name;  // lower case
  bool has_src = false;
  std::size_t end = 0;  // index just past the closing '>' (or the text's size)
};

// Reads a start tag whose '<' is at `start`; attribute values may hold '>' inside quotes.
OpenTag read_start_tag(std::string_view html, std::size_t start) {
  OpenTag tag;
  std::size_t i = start + 1;
  const std::size_t name_start = i;
  while (i < html.size() && !ends_tag_name(html[i])) ++i;
  tag.name = lowered(html.substr(name_start, i - name_start));
  // One pass takes one attribute name and its value, if it has one.
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') {
      tag.end = i + 1;
      return tag;
    }
    const std::size_t attr_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' &&
           html[i] != '=')
      ++i;
    if (i == attr_start) ++i;  // a stray '=' where a name belongs
    if (lowered(html.substr(attr_start, i - attr_start)) == "src") tag.has_src = true;
    // j looks ahead past spaces, so `src = "x"` finds its value, while in `async src` i stays put
    // and src is read as the next name.
    std::size_t j = i;
    while (j < html.size() && is_space(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      i = j + 1;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // Only the same kind of quote closes the value; without one, the value runs to the end of
        // the text.
        const std::size_t close = html.find(html[i], i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  tag.end = html.size();
  return tag;
}

// Only `text` is folded, so lower_word must be lower case already.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  return text.size() == lower_word.size() &&
         std::equal(text.begin(), text.end(), lower_word.begin(),
                    [](char a, char b) { return lower(a) == b; });
}

// Index of the "</name" that ends a raw-text element, searching from `from`.
std::size_t find_end_tag(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 1)) {
    // The character after the name decides: "</scripts>" does not end a script, but "</SCRIPT >"
    // does, and so does "</script" at the very end of the text.
    const std::size_t after = at + 2 + name.size();
    if (after <= html.size() && equals_ignoring_case(html.substr(at + 2, name.size()), name) &&
        (after == html.size() || ends_tag_name(html[after])))
      return at;
  }
  return html.size();
}

}  // namespace

std::vector<std::string_view> inline_script_bodies(std::string_view html) {
  std::vector<std::string_view> bodies;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const std::size_t close = html.find("-->", i + 4);
      if (close == std::string_view::npos) break;
      i = close + 3;
      continue;
    }
    // End tags, a doctype and a lone '<' as in "a < b" fail this test and are stepped over by one
    // character.
    const bool starts_name = i + 1 < html.size() && ((html[i + 1] >= 'a' && html[i + 1] <= 'z') ||
                                                     (html[i + 1] >= 'A' && html[i + 1] <= 'Z'));
    if (!starts_name) {
      ++i;
      continue;
    }
    const OpenTag tag = read_start_tag(html, i);
    i = tag.end;
    if (std::find(kRawTextElements.begin(), kRawTextElements.end(), tag.name) ==
        kRawTextElements.end())
      continue;
    const std::size_t close = find_end_tag(html, i, tag.name);
    // The body is cut out untrimmed, since a single changed space would give another hash.
    if (tag.name == "script" && !tag.has_src) bodies.push_back(html.substr(i, close - i));
    i = close;
  }
  return bodies;
}

}  // namespace kelvo
