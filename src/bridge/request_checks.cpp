/*
 * Turns one request to the bridge endpoint into either a finished response or a filled InvokeCall.
 * check_ipc_request runs its checks in a fixed order, and the first one that fails decides the
 * answer. Values are copied into the call as their checks pass, so a call is handed on only once
 * it is complete. The content type is reduced to its essence early but used last, when
 * read_call_body decides how to read the body. The parsing helpers report bad input as an empty
 * optional or an error, and only check_ipc_request turns that into a status and text.
 */
#include "bridge/request_checks.h"

#include <algorithm>
#include <cctype>

#include "base/percent_decode.h"
#include "bridge/message_bounds.h"
#include "url/url.h"

namespace kelvo {
namespace {

// Also the type assumed when a request names none, so an undeclared body arrives as raw bytes and
// is never parsed as JSON.
constexpr std::string_view kOctetStream = "application/octet-stream";

// Accepts tab and printable ASCII. Bytes from 0x80 up fail whether char is signed (they are
// negative) or unsigned (they exceed 0x7E). An empty value passes.
bool is_header_text(std::string_view value) {
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

bool is_token_char(char c) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return c > 0x20 && c < 0x7F && kSeparators.find(c) == std::string_view::npos;
}

// Returns `at` unchanged when no token starts there; callers compare the two positions to detect
// an empty name or value.
std::size_t token_end(std::string_view text, std::size_t at) {
  while (at < text.size() && is_token_char(text[at])) ++at;
  return at;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// A quoted string from the opening quote; returns the position after the closing one, or npos.
std::size_t quoted_end(std::string_view text, std::size_t at) {
  for (++at; at < text.size(); ++at) {
    if (text[at] == '\\') {
      // Skips the escaped character, so \" does not close the string. A backslash at the very end
      // moves past the text, which ends the loop and gives npos.
      ++at;
    } else if (text[at] == '"') {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A URL that does not parse gives an empty path, not an error. Exactly one leading slash is
// dropped, and this happens before decoding, so an encoded slash at the front stays part of the
// command. For example, the path "/plugin%3Aapp%7Cname" becomes "plugin:app|name".
std::string command_from_url(const std::string& url) {
  auto parsed = Url::parse(url);
  std::string path = parsed.ok() ? parsed->pathname() : std::string();
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  return percent_decode(path);
}

// One header check of the fixed order; the text of its first failure, if any.
struct HeaderRule {
  std::string_view name;
  std::string_view missing;
  std::string_view not_text;
};

}  // namespace

void add_cross_origin_headers(SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Access-Control-Expose-Headers", "Shell-Response");
}

SchemeResponse ipc_text_response(int status, std::string_view text) {
  SchemeResponse response{
      status, {{"Content-Type", "text/plain"}}, Bytes(text.begin(), text.end())};
  add_cross_origin_headers(response);
  return response;
}

// Walks the text once with `at` as the cursor. Parameters are checked for form but dropped from
// the result: "Text/HTML; charset=utf-8" gives "text/html", while "text/html; charset" gives
// nothing because the "=" is missing.
std::optional<std::string> media_type_essence(std::string_view text) {
  std::size_t at = skip_spaces(text, 0);
  std::size_t type_end = token_end(text, at);
  if (type_end == at || type_end >= text.size() || text[type_end] != '/') return std::nullopt;
  std::size_t subtype_end = token_end(text, type_end + 1);
  if (subtype_end == type_end + 1) return std::nullopt;
  std::string essence = lower(text.substr(at, subtype_end - at));

  at = skip_spaces(text, subtype_end);
  while (at < text.size()) {
    if (text[at] != ';') return std::nullopt;
    at = skip_spaces(text, at + 1);
    // A trailing semicolon is accepted, as in "text/plain; ".
    if (at == text.size()) break;
    std::size_t name_end = token_end(text, at);
    if (name_end == at || name_end >= text.size() || text[name_end] != '=') return std::nullopt;
    at = name_end + 1;
    if (at < text.size() && text[at] == '"') {
      at = quoted_end(text, at);
      if (at == std::string_view::npos) return std::nullopt;
    } else {
      std::size_t value_end = token_end(text, at);
      if (value_end == at) return std::nullopt;
      at = value_end;
    }
    at = skip_spaces(text, at);
  }
  return essence;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Ten characters are enough for 4294967295 and keep the sum far inside 64 bits, so the loop
  // cannot overflow. Leading zeros count towards the ten: "0000000007" is 7, but one more zero is
  // refused.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can still exceed the range, as 4294967296 does.
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// `essence` is compared exactly, so it must already be in lower case, as media_type_essence
// returns it. The size limit comes first and applies to raw and JSON bodies alike.
Result<InvokeValue> read_call_body(std::string_view essence, const Bytes& body) {
  if (auto size = check_message_size(body.size()); !size.ok()) return size.error();
  if (essence == kOctetStream) return InvokeValue(body);
  if (essence != "application/json")
    return Error("content type " + std::string(essence) + " is not implemented");
  if (body.empty()) return InvokeValue(nlohmann::json::object());
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  // The bounds are checked on the raw text because the parser builds the whole document in memory
  // before anything could be measured on it.
  if (auto bounded = check_json_message(text); !bounded.ok()) return bounded.error();
  // nlohmann::json reports malformed text by throwing; here it becomes an Error like the other
  // failures.
  try {
    return InvokeValue(nlohmann::json::parse(body.begin(), body.end()));
  } catch (const nlohmann::json::exception& error) {
    return Error(error.what());
  }
}

CheckedRequest check_ipc_request(const SchemeRequest& request) {
  // Answered before the label and header checks, since a browser's preflight does not carry the
  // values of the custom headers it asks about.
  if (request.method == "OPTIONS") {
    SchemeResponse preflight{200, {{"Access-Control-Allow-Headers", "*"}}, {}};
    add_cross_origin_headers(preflight);
    return preflight;
  }
  if (request.method != "POST") return ipc_text_response(405, "only POST and OPTIONS are allowed");
  if (request.webview_label.empty())
    return ipc_text_response(500, "failed to acquire webview reference");

  InvokeCall call;
  call.command = command_from_url(request.url);
  call.webview_label = request.webview_label;
  call.headers = request.headers;

  std::string essence(kOctetStream);
  const std::string* content_type = find_header(request.headers, "Content-Type");
  // An absent header and one with unprintable bytes are treated alike: both keep the octet-stream
  // default. Only a readable value that is no media type is refused.
  if (content_type && is_header_text(*content_type)) {
    auto parsed = media_type_essence(*content_type);
    if (!parsed) return ipc_text_response(500, "unknown content type");
    essence = std::move(*parsed);
  }

  static constexpr HeaderRule kKey{"Shell-Invoke-Key", "missing Shell-Invoke-Key header",
                                   "Shell invoke key header value must be a string"};
  static constexpr HeaderRule kOrigin{"Origin", "missing Origin header",
                                      "Origin header value must be a string"};
  static constexpr HeaderRule kCallback{"Shell-Callback", "missing Shell-Callback header",
                                        "Shell callback header value must be a string"};
  static constexpr HeaderRule kError{"Shell-Error", "missing Shell-Error header",
                                     "Shell error header value must be a string"};
  // Shared by all the header checks below: check_text leaves it on the header it has just looked
  // up, so each value must be copied or parsed before the next check_text call replaces it.
  const std::string* value = nullptr;
  auto check_text = [&](const HeaderRule& rule) -> std::optional<std::string_view> {
    value = find_header(request.headers, rule.name);
    if (!value) return rule.missing;
    if (!is_header_text(*value)) return rule.not_text;
    return std::nullopt;
  };

  if (auto failed = check_text(kKey)) return ipc_text_response(500, *failed);
  // The key is only carried over into the call; its value is not compared here.
  call.invoke_key = *value;
  if (auto failed = check_text(kOrigin)) return ipc_text_response(500, *failed);
  if (!Url::parse(*value).ok()) return ipc_text_response(500, "Origin header is not a valid URL");
  // The parse above serves as a check only; the call keeps the header's text as it was received.
  call.caller_url = *value;
  if (auto failed = check_text(kCallback)) return ipc_text_response(500, *failed);
  auto callback = parse_u32(*value);
  if (!callback)
    return ipc_text_response(500, "Shell callback header value must be a numeric string");
  call.callback = *callback;
  if (auto failed = check_text(kError)) return ipc_text_response(500, *failed);
  auto error = parse_u32(*value);
  if (!error) return ipc_text_response(500, "Shell error header value must be a numeric string");
  call.error = *error;

  // Last, so that a body is parsed only when the headers have passed.
  auto body = read_call_body(essence, request.body);
  if (!body.ok()) return ipc_text_response(500, body.error().text());
  call.body = std::move(*body);
  return call;
}

}  // namespace kelvo
