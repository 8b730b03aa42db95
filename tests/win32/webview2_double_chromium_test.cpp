// The WebView2 double's Chromium mode, proven with the host program: the host's DevTools calls
// and event receivers reach the real browser behind its web view, on a session of the host's
// own, while the double's own interception of the page's documents goes on beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/base64.h"
#include "base/win32/wide_text.h"
#include "https_test_server.h"
#include "test_process.h"
#include "webview2_double_driver.h"

namespace kelvo {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The host's page command, as a web message from its first page.
json host_command(test::DoubleDriver& driver, const std::string& command) {
  return driver.request(
      {{"op", "post_message"}, {"source", "http://app.localhost/"}, {"string", command}});
}

struct Answer {
  std::string hresult;
  json value;
};

// The host's script `<function>(<name>,...)` for the newest call or event of that name, its
// arguments after the name (a JSON text as its last), parsed; none while there is none.
std::optional<Answer> newest(const json& state, const std::string& function,
                             const std::string& name) {
  const std::string prefix = function + "(" + json(name).dump() + ",";
  std::optional<Answer> found;
  for (const auto& executed : state["web_views"][0]["scripts_executed"]) {
    const auto script = executed.get<std::string>();
    if (script.rfind(prefix, 0) != 0 || script.back() != ')') continue;
    std::string rest = script.substr(prefix.size(), script.size() - prefix.size() - 1);
    Answer answer;
    if (function == "devtools_answer") {
      answer.hresult = rest.substr(0, rest.find(','));
      rest.erase(0, answer.hresult.size() + 1);
    }
    answer.value = json::parse(json::parse(rest).get<std::string>());
    found = answer;
  }
  return found;
}

// Waits for the host's answer to its call of `method`.
std::optional<Answer> wait_answer(test::DoubleDriver& driver, const std::string& method,
                                  std::size_t calls_before) {
  std::optional<Answer> answer;
  driver.wait_for(
      [&](const json& state) {
        std::size_t answers = 0;
        const std::string prefix = "devtools_answer(" + json(method).dump() + ",";
        for (const auto& executed : state["web_views"][0]["scripts_executed"])
          answers += executed.get<std::string>().rfind(prefix, 0) == 0 ? 1 : 0;
        if (answers <= calls_before) return false;
        answer = newest(state, "devtools_answer", method);
        return true;
      },
      30s);
  return answer;
}

class HostInChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string port = test::read_file(KELVO_CHROMIUM_ADAPTER_PORT_FILE);
    ASSERT_FALSE(port.empty());
    log_ = folder_.path() / L"host.log";
    ASSERT_TRUE(driver_.start(test::program_folder() / L"kelvo_webview2_host.exe", {},
                              {{L"KELVO_WEBVIEW2_DOUBLE_CHROMIUM", L"127.0.0.1:" + to_wide(port)},
                               {L"KELVO_HOST_LOG", log_.wstring()}}));
    ASSERT_TRUE(driver_.connect());
    // The host's first page, answered by its own handler, has loaded in the browser.
    ASSERT_TRUE(driver_.wait_for(
        [](const json& state) {
          return !state["web_views"].empty() && !state["web_views"][0]["navigations"].empty() &&
                 state["web_views"][0]["navigations"][0]["state"] == "succeeded";
        },
        60s))
        << driver_.state().dump(1);
  }

  void close_and_check() {
    ASSERT_EQ(host_command(driver_, "close")["ok"], true);
    const auto status = driver_.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0u);
    const auto report = driver_.report();
    EXPECT_EQ(report["alive"], json::object()) << report.dump();
    EXPECT_EQ(report["violations"], json::array()) << report.dump();
    for (const auto& line : test::read_lines(log_))
      EXPECT_NE(line.find(" ui=1 reentrant=0"), std::string::npos) << line;
  }

  test::TempFolder folder_;
  std::filesystem::path log_;
  test::DoubleDriver driver_;
};

TEST_F(HostInChromium, DevToolsMethodsAreAnsweredByTheBrowser) {
  host_command(driver_,
               R"(devtools-call Runtime.evaluate {"expression":"1+1","returnByValue":true})");
  const auto evaluated = wait_answer(driver_, "Runtime.evaluate", 0);
  ASSERT_TRUE(evaluated) << driver_.state().dump(1);
  EXPECT_EQ(evaluated->hresult, "0x00000000");
  EXPECT_EQ(evaluated->value["result"]["value"], 2) << evaluated->value.dump();

  // A method the browser does not know: its protocol error, with a failing result.
  host_command(driver_, "devtools-call Kelvo.nothing {}");
  const auto refused = wait_answer(driver_, "Kelvo.nothing", 0);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->hresult, "0x80004005");
  EXPECT_EQ(refused->value["code"], -32601) << refused->value.dump();
  EXPECT_TRUE(refused->value["message"].is_string());
  close_and_check();
}

// The host pauses the page's document at its response, as a program taking a PDF through the
// Fetch domain does, reads its body and lets it go on: the page loads, and the double's own
// NavigationStarting for that document came as always.
TEST_F(HostInChromium, TheHostsFetchPausesADocumentBesideTheDoublesOwnInterception) {
  testing::HttpsTestServer server;
  const std::string document = "<!doctype html><title>Dokument</title><p>Seite</p>";
  server.respond("/dokument", 200, document, "text/html");
  const std::string address = server.url("/dokument");

  host_command(driver_, "devtools-listen Fetch.requestPaused");
  const json patterns = {
      {"patterns",
       {{{"urlPattern", address}, {"resourceType", "Document"}, {"requestStage", "Response"}}}}};
  host_command(driver_, "devtools-call Fetch.enable " + patterns.dump());
  const auto enabled = wait_answer(driver_, "Fetch.enable", 0);
  ASSERT_TRUE(enabled);
  EXPECT_EQ(enabled->hresult, "0x00000000");

  const json went = driver_.request(
      {{"op", "page"},
       {"request", {{"op", "evaluate"}, {"script", "location.href = " + json(address).dump()}}}});
  ASSERT_EQ(went["ok"], true) << went.dump();
  std::optional<Answer> paused;
  ASSERT_TRUE(driver_.wait_for(
      [&](const json& state) {
        return (paused = newest(state, "devtools_event", "Fetch.requestPaused")).has_value();
      },
      30s))
      << driver_.state().dump(1);
  EXPECT_EQ(paused->value["request"]["url"], address);
  EXPECT_EQ(paused->value["responseStatusCode"], 200);
  const std::string id = paused->value["requestId"].get<std::string>();

  host_command(driver_, "devtools-call Fetch.getResponseBody " + json({{"requestId", id}}).dump());
  const auto body = wait_answer(driver_, "Fetch.getResponseBody", 0);
  ASSERT_TRUE(body);
  ASSERT_EQ(body->hresult, "0x00000000") << body->value.dump();
  std::string text = body->value["body"].get<std::string>();
  if (body->value["base64Encoded"] == true) {
    const auto bytes = base64_decode(text);
    ASSERT_TRUE(bytes);
    text.assign(bytes->begin(), bytes->end());
  }
  EXPECT_EQ(text, document);

  host_command(driver_, "devtools-call Fetch.continueRequest " + json({{"requestId", id}}).dump());
  const auto continued = wait_answer(driver_, "Fetch.continueRequest", 0);
  ASSERT_TRUE(continued);
  EXPECT_EQ(continued->hresult, "0x00000000");

  const auto loaded = driver_.wait_for(
      [&](const json& state) {
        for (const auto& navigation : state["web_views"][0]["navigations"])
          if (navigation["uri"] == address && navigation["state"] == "succeeded") return true;
        return false;
      },
      30s);
  ASSERT_TRUE(loaded) << driver_.state().dump(1);
  const json& view = (*loaded)["web_views"][0];
  for (const auto& navigation : view["navigations"]) {
    if (navigation["uri"] != address) continue;
    EXPECT_EQ(navigation["by"], "page");
    EXPECT_EQ(navigation["http_status_code"], 200);
  }
  EXPECT_EQ(view["source"], address);
  json methods = json::array();
  for (const auto& call : view["devtools_calls"]) methods.push_back(call["method"]);
  EXPECT_EQ(methods, json({"Fetch.enable", "Fetch.getResponseBody", "Fetch.continueRequest"}));
  close_and_check();
}

}  // namespace
}  // namespace kelvo
