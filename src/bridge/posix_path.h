#pragma once
// Lexical operations on POSIX paths, as a page's `path` calls see them: nothing here touches the
// file system, and "/" is the only separator.

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::posix_path {

bool is_absolute(std::string_view path);
// "." and ".." resolved, repeated slashes folded; keeps a trailing slash; "" becomes ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/" and normalised; nothing to join gives ".".
std::string join(const std::vector<std::string>& parts);
// From the right, parts until one is absolute, else on top of `base`; normalised, no trailing
// slash.
std::string resolve(const std::vector<std::string>& parts, std::string_view base);
// The path without its last component (trailing slashes ignored); "." when there is none.
std::string dirname(std::string_view path);
// The last component (trailing slashes ignored), without `suffix` when it ends with it and is
// longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last dot of the last component, unless that dot starts it: ".html", "" for ".bashrc".
std::string extname(std::string_view path);

}  // namespace kelvo::posix_path
