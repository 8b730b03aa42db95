/*
 * Works on paths purely as text and does not look at the file system. join and resolve glue their
 * parts together and leave the cleaning to normalize, while dirname, basename and extname only
 * trim slashes and cut, so "." and ".." inside a path stay as they are.
 */
#include "bridge/posix_path.h"

namespace kelvo::posix_path {
namespace {

// The last component, trailing slashes left out; empty for "" and for "/".
std::string_view last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return {};
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// "/a/../../b/" becomes "/b/": the first ".." removes "a", the second is dropped at the root, and
// the trailing slash is kept.
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing_slash = path.back() == '/';

  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." cannot be cancelled by another, so "../.." stays whole.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // above a relative start there is nothing to drop
      }
      continue;
    }
    kept.push_back(part);
  }

  // Nothing left: "/.." gives "/", "a/../" gives "./" and "a/.." gives ".".
  if (kept.empty()) return std::string(absolute ? "/" : trailing_slash ? "./" : ".");
  std::string result(absolute ? 1 : 0, '/');
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += '/';
    result += kept[i];
  }
  if (trailing_slash) result += '/';
  return result;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // Skipping empty parts keeps {"a", ""} from ending in a slash.
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // An absolute later part does not start afresh as in resolve: {"a", "/b"} gives "a/b".
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::string combined;
  bool absolute = false;
  // Walks from the last part back to the nearest absolute one: {"/a", "/c", "d"} builds "d/", then
  // "/c/d/", and never reaches "/a". The closing slash is removed below.
  for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
    if (part->empty()) continue;
    combined = *part + "/" + combined;
    absolute = is_absolute(*part);
  }
  // A relative base leaves the result relative.
  if (!absolute) combined = std::string(base) + "/" + combined;
  std::string result = normalize(combined);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  // For "/a" the cut leaves nothing before the slash, which means the root.
  return parent.empty() ? "/" : std::string(parent);
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view name = last_component(path);
  // The name must be longer than the suffix, so ".txt" with suffix ".txt" is not emptied.
  if (!suffix.empty() && name.size() > suffix.size() &&
      name.substr(name.size() - suffix.size()) == suffix)
    name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string_view name = last_component(path);
  // Otherwise the second dot would count as an extension.
  if (name == "..") return {};
  const auto dot = name.rfind('.');
  // A leading dot marks no extension: ".profile" gives "", "a.tar.gz" gives ".gz" and "a." gives
  // ".".
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

}  // namespace kelvo::posix_path
