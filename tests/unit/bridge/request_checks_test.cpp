/*
 * Tests for the step that turns a scheme request into either an InvokeCall or a finished
 * SchemeResponse. check_ipc_request returns a variant, and std::get takes the expected
 * alternative; it throws, and so fails the test, when the other one is held. Requests are made by
 * post, often from good_headers with one thing spoilt. Refusals are compared by their text, which
 * also shows which check came first.
 */
#include "bridge/request_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/message_bounds.h"

namespace kelvo {
namespace {

// The path is percent-encoded: %3A is the colon and %7C the bar, so the command reads
// plugin:window|minimize.
SchemeRequest post(Headers headers, std::string body = "{}") {
  SchemeRequest request;
  request.webview_label = "main";
  request.url = "ipc://localhost/plugin%3Awindow%7Cminimize";
  request.method = "POST";
  request.headers = std::move(headers);
  request.body.assign(body.begin(), body.end());
  return request;
}

// Content-Type must stay first, because the body tests replace or erase the entry at index 0. The
// value of Shell-Error is the largest unsigned 32-bit number, so a good request also covers the
// upper end of the range.
Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", "key"},
          {"Origin", "https://hub.example.de"},
          {"Shell-Callback", "12"},
          {"Shell-Error", "4294967295"}};
}

// A missing header becomes a visible text, so a failed comparison prints it and no null pointer is
// read.
std::string header(const SchemeResponse& response, const std::string& name) {
  const std::string* value = find_header(response.headers, name);
  return value ? *value : "<none>";
}

std::string text(const SchemeResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Holds for refusals as well as for the preflight: without the first header a page of another
// origin could not read the answer, and without the second it could not see Shell-Response.
void expect_cross_origin(const SchemeResponse& response) {
  EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(response, "Access-Control-Expose-Headers"), "Shell-Response");
}

TEST(RequestChecks, PreflightAndRefusedMethods) {
  // The request has no headers at all, so the preflight must be answered before any header is
  // looked for.
  SchemeRequest options = post({});
  options.method = "OPTIONS";
  auto preflight = std::get<SchemeResponse>(check_ipc_request(options));
  EXPECT_EQ(preflight.status, 200);
  EXPECT_TRUE(preflight.body.empty());
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "*");
  expect_cross_origin(preflight);

  // The lower-case name is refused too, since the method is compared with its case.
  for (const char* method : {"GET", "PUT", "DELETE", "post"}) {
    SchemeRequest request = post(good_headers());
    request.method = method;
    auto refused = std::get<SchemeResponse>(check_ipc_request(request));
    EXPECT_EQ(refused.status, 405) << method;
    EXPECT_EQ(text(refused), "only POST and OPTIONS are allowed");
    EXPECT_EQ(header(refused, "Content-Type"), "text/plain");
    expect_cross_origin(refused);
  }
}

TEST(RequestChecks, AGoodRequestBecomesACall) {
  auto call = std::get<InvokeCall>(check_ipc_request(post(good_headers(), R"({"label":"main"})")));
  EXPECT_EQ(call.command, "plugin:window|minimize");
  EXPECT_EQ(call.callback, 12u);
  EXPECT_EQ(call.error, 4294967295u);
  EXPECT_EQ(call.invoke_key, "key");
  EXPECT_EQ(call.caller_url, "https://hub.example.de");
  EXPECT_EQ(call.webview_label, "main");
  EXPECT_EQ(std::get<nlohmann::json>(call.body), nlohmann::json({{"label", "main"}}));
}

TEST(RequestChecks, EachFailureInItsOrderWithItsText) {
  struct Case {
    const char* name;
    std::string value;  // "<drop>" removes the header
    const char* expected;
  };
  // Each row spoils one header of an otherwise good request. Control bytes, 0x7F and bytes from
  // 0x80 up fail as "must be a string", before the value is read as a number. 4294967296 is one
  // more than 32 bits can hold, and a sign, an empty text or a hex prefix is not numeric either.
  const std::vector<Case> cases = {
      {"Shell-Invoke-Key", "<drop>", "missing Shell-Invoke-Key header"},
      {"Shell-Invoke-Key", "k\x01y", "Shell invoke key header value must be a string"},
      {"Origin", "<drop>", "missing Origin header"},
      {"Origin", "https://h\xC3\xA4.de", "Origin header value must be a string"},
      {"Origin", "not a url", "Origin header is not a valid URL"},
      {"Shell-Callback", "<drop>", "missing Shell-Callback header"},
      {"Shell-Callback", "1\x7F", "Shell callback header value must be a string"},
      {"Shell-Callback", "4294967296", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "-1", "Shell callback header value must be a numeric string"},
      {"Shell-Callback", "", "Shell callback header value must be a numeric string"},
      {"Shell-Error", "<drop>", "missing Shell-Error header"},
      {"Shell-Error", "\x80", "Shell error header value must be a string"},
      {"Shell-Error", "0x10", "Shell error header value must be a numeric string"},
      {"Content-Type", "json", "unknown content type"},
      {"Content-Type", "text/plain", "content type text/plain is not implemented"},
  };
  for (const auto& c : cases) {
    Headers headers;
    // The other headers are copied unchanged and in order, so only the spoilt one can cause the
    // refusal.
    for (const auto& [name, value] : good_headers()) {
      if (name != c.name) {
        headers.emplace_back(name, value);
      } else if (c.value != "<drop>") {
        headers.emplace_back(name, c.value);
      }
    }
    auto checked = check_ipc_request(post(headers));
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked)) << c.name << " " << c.value;
    const auto& response = std::get<SchemeResponse>(checked);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(text(response), c.expected) << c.name << " " << c.value;
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    expect_cross_origin(response);
  }

  // The content type is judged before the headers, the key before the origin.
  auto both = post({{"Content-Type", "nonsense"}});
  EXPECT_EQ(text(std::get<SchemeResponse>(check_ipc_request(both))), "unknown content type");
  // A missing Content-Type stands for raw bytes and is no error, so the checks go on and stop at
  // the missing key, although the origin is bad as well.
  auto key_first = post({{"Origin", "bad"}});
  EXPECT_EQ(text(std::get<SchemeResponse>(check_ipc_request(key_first))),
            "missing Shell-Invoke-Key header");
}

TEST(RequestChecks, NoWebViewIsRefused) {
  SchemeRequest request = post(good_headers());
  // An empty label means that the request belongs to no webview, and good headers do not make up
  // for that.
  request.webview_label.clear();
  auto response = std::get<SchemeResponse>(check_ipc_request(request));
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(text(response), "failed to acquire webview reference");
}

TEST(RequestChecks, BodyFollowsTheContentType) {
  // Sends a good request with the given type and body; the drop marker removes the Content-Type
  // entry instead of setting it.
  auto with_type = [](std::string type, std::string body) {
    Headers headers = good_headers();
    if (type == "<drop>") {
      headers.erase(headers.begin());
    } else {
      headers[0].second = type;
    }
    return check_ipc_request(post(headers, body));
  };
  // Empty JSON body: an empty object.
  auto empty = std::get<InvokeCall>(with_type("application/json", ""));
  EXPECT_EQ(std::get<nlohmann::json>(empty.body), nlohmann::json::object());
  // Parameters and case do not change the media type.
  auto charset = std::get<InvokeCall>(with_type("Application/JSON; charset=utf-8", "[1,2]"));
  EXPECT_EQ(std::get<nlohmann::json>(charset.body), nlohmann::json::array({1, 2}));
  // Missing or non-ASCII content type: raw bytes.
  for (const char* type : {"<drop>", "application/octet-stream", "t\xC3\xBC/x"}) {
    // The two bytes are not valid JSON, so they can only arrive whole if no parser touches them.
    auto raw = std::get<InvokeCall>(with_type(type, "\x01\x02"));
    EXPECT_EQ(std::get<Bytes>(raw.body), (Bytes{1, 2})) << type;
  }
  // A syntax error is answered with the parser's message.
  auto broken = std::get<SchemeResponse>(with_type("application/json", "{\"a\":"));
  EXPECT_EQ(broken.status, 500);
  // Only this part is compared, as the rest of the message is the JSON library's own wording.
  EXPECT_NE(text(broken).find("parse error"), std::string::npos) << text(broken);
}

// The endpoint bounds a call like the native channel does, and refuses the rest as it refuses
// a body that does not parse.
TEST(RequestChecks, BodyTooLargeOrTooDeepIsRefused) {
  Headers json = good_headers();
  Headers raw = good_headers();
  raw[0].second = "application/octet-stream";
  // Both halves together are 600000 bytes, well below the size limit of 4194304, so it is the
  // depth that gets this body refused.
  const std::string deep = std::string(300000, '[') + std::string(300000, ']');
  // One byte over the limit. The same text is expected for JSON and for raw bytes, so the size is
  // checked whatever the type.
  const std::string large(kMessageSizeLimit + 1, ' ');
  const struct {
    Headers headers;
    std::string body;
    std::string refusal;
  } cases[] = {
      {json, deep, "message nested too deeply: more than 64 levels"},
      {json, large, "message too large: 4194305 bytes, more than 4194304"},
      {raw, large, "message too large: 4194305 bytes, more than 4194304"},
  };
  for (const auto& c : cases) {
    auto checked = check_ipc_request(post(c.headers, c.body));
    ASSERT_TRUE(std::holds_alternative<SchemeResponse>(checked)) << c.refusal;
    const auto& refused = std::get<SchemeResponse>(checked);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(text(refused), c.refusal);
    expect_cross_origin(refused);
  }
  // 63 nested arrays stay within the 64 levels and still become a call.
  auto within = check_ipc_request(post(json, std::string(63, '[') + std::string(63, ']')));
  EXPECT_TRUE(std::holds_alternative<InvokeCall>(within));
}

TEST(RequestChecks, CommandNameIsThePercentDecodedPath) {
  SchemeRequest request = post(good_headers());
  request.url = "ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch";
  EXPECT_EQ(std::get<InvokeCall>(check_ipc_request(request)).command,
            "plugin:__SHELL_CHANNEL__|fetch");
  // A path without a plugin prefix is a command name as well; this step does not ask whether such
  // a command exists.
  request.url = "ipc://localhost/hello";
  EXPECT_EQ(std::get<InvokeCall>(check_ipc_request(request)).command, "hello");
}

TEST(MediaType, AcceptsMediaTypesOnly) {
  EXPECT_EQ(media_type_essence("text/plain"), "text/plain");
  // The semicolon inside the quotes belongs to the value of q and does not start another
  // parameter.
  EXPECT_EQ(media_type_essence("a/b ; q=\"x;y\""), "a/b");
  // In order: nothing, no slash, no subtype, no type, a space in the type, a parameter without a
  // value, and text after the subtype without a semicolon.
  for (const char* bad : {"", "text", "text/", "/plain", "te xt/plain", "a/b; q", "a/b c"})
    EXPECT_FALSE(media_type_essence(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kelvo
