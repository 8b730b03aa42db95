/*
 * Turns the stored URL parts back into text and derives the origin from them. Parsing is handed to
 * UrlParser, which stores the parts already percent-encoded, so href() and pathname() only join
 * them with delimiters. Optional fields keep null apart from empty: an empty query still prints
 * "?", a null one prints nothing.
 */
#include "url/url.h"

#include "url/url_parser.h"

namespace kelvo {

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // A password without a user name still needs the "@", giving ":p@".
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += "@";
    }
    out += *host_;
    if (port_) out += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps a path starting with "//" from being read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

const std::string& Url::scheme() const {
  return scheme_;
}
const std::string& Url::username() const {
  return username_;
}
const std::string& Url::password() const {
  return password_;
}
bool Url::has_host() const {
  return host_.has_value();
}
std::string Url::host() const {
  return host_.value_or(std::string());
}
std::optional<std::uint16_t> Url::port() const {
  return port_;
}
bool Url::has_opaque_path() const {
  return opaque_path_;
}
const std::optional<std::string>& Url::query() const {
  return query_;
}
const std::optional<std::string>& Url::fragment() const {
  return fragment_;
}
bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::pathname() const {
  // An opaque path sits whole in path_[0] and gets no leading slash; a segment list {"a", ""}
  // gives "/a/".
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const std::string& segment : path_) out += "/" + segment;
  return out;
}

Origin Url::origin() const {
  // A blob URL takes the origin of the URL in its path, but only an http or https one. A blob
  // inside a blob is therefore opaque, and the recursion goes one level deep at most.
  if (scheme_ == "blob") {
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return Origin{false, scheme_, host(), port_};
  }
  return Origin{};
}

bool Origin::same_origin(const Origin& other) const {
  if (opaque || other.opaque) return false;
  // The parser stores a scheme's default port as null, so an https URL with ":443" and one without
  // it compare equal.
  return scheme == other.scheme && host == other.host && port == other.port;
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace kelvo
