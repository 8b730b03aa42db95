/*
 * Checks both ends of a page's call: reading the envelope it sends and writing the answer back. An
 * answer travels either as an HTTP response or as a script that runs one of the call's two
 * callbacks. Large values are put into a channel cache instead, and the script fetches them with a
 * second call. Envelopes have limits on size and nesting that are checked before parsing.
 */
#include "bridge/invoke_call.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/message_bounds.h"
#include "bridge/request_checks.h"

namespace kelvo {
namespace {

// Two different ids, so the number in a script shows which callback was picked: 11 for success, 22
// for an error.
InvokeCall call_with_ids() {
  InvokeCall call;
  call.callback = 11;
  call.error = 22;
  return call;
}

// An error also has status 200; the page tells the two apart by the Shell-Response header. A
// script from another origin can read that header only because it is listed in
// Access-Control-Expose-Headers.
TEST(AnswerResponse, OkErrorJsonAndBytes) {
  auto ok = answer_response(InvokeAnswer::success(nlohmann::json({{"a", 1}})));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*find_header(ok.headers, "Shell-Response"), "ok");
  EXPECT_EQ(*find_header(ok.headers, "Content-Type"), "application/json");
  EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), R"({"a":1})");
  EXPECT_EQ(*find_header(ok.headers, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*find_header(ok.headers, "Access-Control-Expose-Headers"), "Shell-Response");

  auto error = answer_response(InvokeAnswer::failure("plugin x not found"));
  EXPECT_EQ(error.status, 200);
  EXPECT_EQ(*find_header(error.headers, "Shell-Response"), "error");
  // The error text is sent as JSON, so its quotes are part of the body.
  EXPECT_EQ(std::string(error.body.begin(), error.body.end()), R"("plugin x not found")");

  auto bytes = answer_response(InvokeAnswer::success(Bytes{0, 255}));
  EXPECT_EQ(*find_header(bytes.headers, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(bytes.body, (Bytes{0, 255}));
}

TEST(AnswerScript, SmallValuesAtOnceLargeOnesThroughTheChannel) {
  ChannelCache cache;
  const InvokeCall call = call_with_ids();
  EXPECT_EQ(answer_script(call, InvokeAnswer::failure("no"), cache),
            R"(window.__SHELL_INTERNALS__.runCallback(22, "no"))");
  EXPECT_EQ(answer_script(call, InvokeAnswer::success(true), cache),
            "window.__SHELL_INTERNALS__.runCallback(11, true)");
  EXPECT_EQ(answer_script(call, InvokeAnswer::success(nlohmann::json::array({1})), cache),
            "window.__SHELL_INTERNALS__.runCallback(11, [1])");
  EXPECT_EQ(answer_script(call, InvokeAnswer::success(Bytes{1, 2}), cache),
            "window.__SHELL_INTERNALS__.runCallback(11, new Uint8Array([1,2]).buffer)");
  // A long string is no object or array: it never goes through the channel.
  std::string long_text(10000, 'x');
  EXPECT_EQ(answer_script(call, InvokeAnswer::success(long_text), cache),
            "window.__SHELL_INTERNALS__.runCallback(11, \"" + long_text + "\")");
  EXPECT_EQ(cache.size(), 0u);

  // JSON text of 8191 bytes still goes at once, 8192 goes through the channel.
  nlohmann::json at_limit = nlohmann::json::array({std::string(8192 - 4 - 1, 'y')});
  ASSERT_EQ(json_text(at_limit).size(), 8191u);
  EXPECT_NE(answer_script(call, InvokeAnswer::success(at_limit), cache).find("runCallback(11, ["),
            std::string::npos);
  nlohmann::json over = nlohmann::json::array({std::string(8192 - 4, 'y')});
  std::string script = answer_script(call, InvokeAnswer::success(over), cache);
  EXPECT_NE(script.find("invoke('plugin:__SHELL_CHANNEL__|fetch', null"), std::string::npos);
  EXPECT_NE(script.find("runCallback(11, response)"), std::string::npos);
  EXPECT_NE(script.find("catch(console.error)"), std::string::npos);
  // Of the answers so far just this one was stored; the earlier ones left the cache empty.
  ASSERT_EQ(cache.size(), 1u);

  // Raw bytes have a lower limit than JSON: 1024 go through the channel, while 1023 are still
  // written into the script.
  std::string big_bytes = answer_script(call, InvokeAnswer::success(Bytes(1024, 7)), cache);
  EXPECT_NE(big_bytes.find("Shell-Channel-Id"), std::string::npos);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(answer_script(call, InvokeAnswer::success(Bytes(1023, 7)), cache).find("fetch"),
            std::string::npos);
}

TEST(Envelope, ParsesTheCallAndRefusesBrokenOnes) {
  auto call = parse_envelope(
      R"({"cmd":"plugin:window|minimize","callback":1,"error":4294967295,"payload":{"label":"main"},
          "options":{"headers":{"Shell-Channel-Id":"5"},"customProtocolIpcBlocked":true},
          "__SHELL_INVOKE_KEY__":"k"})",
      "https://hub.example.de/page", "main");
  ASSERT_TRUE(call.ok()) << call.error().text();
  EXPECT_EQ(call->command, "plugin:window|minimize");
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->caller_url, "https://hub.example.de/page");
  EXPECT_EQ(*find_header(call->headers, "Shell-Channel-Id"), "5");
  EXPECT_EQ(std::get<nlohmann::json>(call->body), nlohmann::json({{"label", "main"}}));

  // A missing payload becomes an empty object, so a command without arguments gets the same kind
  // of body as one with them.
  auto no_payload = parse_envelope(
      R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})", "", "main");
  ASSERT_TRUE(no_payload.ok());
  EXPECT_EQ(std::get<nlohmann::json>(no_payload->body), nlohmann::json::object());

  // Callback ids must fit 32 unsigned bits: 4294967295 was accepted above, while -1 and 4294967296
  // are refused rather than wrapped. A missing key makes the envelope itself invalid.
  for (const char* bad :
       {"", "[]", "{", R"({"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":-1,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":4294967296,"error":2,"__SHELL_INVOKE_KEY__":"k"})",
        R"({"cmd":"c","callback":1,"error":2})",
        R"({"cmd":3,"callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k"})"}) {
    EXPECT_FALSE(parse_envelope(bad, "", "main").ok()) << bad;
  }
  // The message is written as a JSON string, so quotes in it cannot end the literal in the script.
  EXPECT_EQ(bad_envelope_script("bad \"x\""), R"(console.error("bad \"x\""))");
}

// Equal numbers of opening and closing brackets, so nested(3) is "[[[]]]": valid JSON, and depth
// is all that can be wrong with it.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The payload is inserted as it is and must already be JSON text; a string has to bring its own
// quotes.
std::string envelope_with_payload(const std::string& payload) {
  return R"({"cmd":"c","callback":1,"error":2,"__SHELL_INVOKE_KEY__":"k","payload":)" + payload +
         "}";
}

// Bounded before anything is parsed or copied: a payload nested a few hundred thousand levels
// deep would otherwise overflow the stack when it is copied, before the key is even looked at.
TEST(Envelope, RefusesMessagesTooLargeOrTooDeep) {
  // The envelope's own object counts as one level: 63 brackets inside it make 64, which is
  // allowed, and 64 make 65, which is not.
  auto deepest_allowed = parse_envelope(envelope_with_payload(nested(kMessageDepthLimit - 1)),
                                        "https://hub.example.de/", "main");
  ASSERT_TRUE(deepest_allowed.ok()) << deepest_allowed.error().text();

  for (std::size_t depth : {std::size_t{300000}, kMessageDepthLimit}) {
    auto deep = parse_envelope(envelope_with_payload(nested(depth)), "https://x.example/", "main");
    ASSERT_FALSE(deep.ok()) << depth;
    EXPECT_EQ(deep.error().text(), "message nested too deeply: more than 64 levels");
  }
  // Brackets inside strings, escaped quotes included, are text.
  std::string in_text = "\"\\\"" + nested(1000) + "\"";
  auto text = parse_envelope(envelope_with_payload(in_text), "https://hub.example.de/", "main");
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(std::get<nlohmann::json>(text->body), "\"" + nested(1000));

  // The string alone has as many characters as the limit allows, so the envelope around it puts
  // the message over. The error gives the size of the whole message.
  const std::string huge = envelope_with_payload("\"" + std::string(kMessageSizeLimit, 'a') + "\"");
  auto large = parse_envelope(huge, "https://hub.example.de/", "main");
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().text(),
            "message too large: " + std::to_string(huge.size()) + " bytes, more than 4194304");
}

}  // namespace
}  // namespace kelvo
