// kelvo-hub.exe end to end under Wine, with the WebView2 contract double beside it: what the
// program builds, how it answers the engine's events, its window, its saved geometry and its
// single instance. The program runs as a real process; the test drives the double and reads back
// what the program did.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "base/base64.h"
#include "folders/folders.h"
#include "https_handler.h"
#include "https_test_server.h"
#include "log_file.h"
#include "test_process.h"
#include "webview2_double_driver.h"
#include "window_finder.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kAppId[] = "de.kelvo.hub";
constexpr wchar_t kWindowClass[] = L"KelvoHubWindow";

std::string body_of(const json& response) {
  auto bytes = base64_decode(response["body_base64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(bad base64)";
}

// Nonces are fresh for every answer.
std::string without_nonces(const std::string& text) {
  return std::regex_replace(text, std::regex("nonce-[0-9]+"), "nonce-N");
}

// The bridge's invoke key, as the injected bridge script carries it; empty when it is not there.
std::string invoke_key(const json& web_view) {
  std::smatch key;
  const std::string bridge = web_view["scripts_added"][0]["script"].get<std::string>();
  if (!std::regex_search(bridge, key, std::regex("const invokeKey = (\"[^\"]+\");"))) return {};
  return json::parse(key[1].str()).get<std::string>();
}

HWND program_window(DWORD process_id) {
  return test::visible_window_of(process_id, kWindowClass);
}

// The program and the double in a folder of their own, as the installers lay them out.
class ProgramWithDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* file : {L"kelvo-hub.exe", L"WebView2Loader.dll"})
      std::filesystem::copy_file(test::program_folder() / file, folder_.path() / file);
    // Each test starts without the last one's window state.
    if (auto config = config_dir(kAppId)) {
      std::error_code ignored;
      std::filesystem::remove(*config / L".window-state.json", ignored);
    }
  }

  std::filesystem::path program() const { return folder_.path() / L"kelvo-hub.exe"; }

  // Starts the program and waits until its first page's document has been asked for.
  json start(test::DoubleDriver& driver) {
    EXPECT_TRUE(driver.start(program()));
    EXPECT_TRUE(driver.connect());
    auto web_view = driver.wait_for_first_document();
    EXPECT_TRUE(web_view) << driver.state().dump(1);
    return web_view ? *web_view : json();
  }

  // Starts the program, finishes the loading page and then the hub's page it goes on to.
  void start_on_hub_page(test::DoubleDriver& driver) {
    start(driver);
    ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
    ASSERT_TRUE(driver.wait_for_program_navigation(KELVO_HUB_URL, 60s));
    ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
  }

  // A hub that has no update and answers its probe.
  static void answer_as_hub(testing::HttpsTestServer& hub) {
    hub.respond("/programm/latest.json", 204, "");
    hub.respond("/api/version", 200, R"({"version":"1.0.0"})");
  }

  // The program's log file, removed so that the test reads only its own start.
  static std::filesystem::path fresh_log() {
    const auto log = testing::log_file_in(*local_data_dir(kAppId));
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return log;
  }

  // The program ended with status 0 and released everything the double gave.
  static void expect_clean_exit(test::DoubleDriver& driver) {
    const auto status = driver.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0u);
    const auto report = driver.report();
    EXPECT_EQ(report["alive"], json::object()) << report.dump();
    EXPECT_EQ(report["violations"], json::array()) << report.dump();
  }

  // Closes the window as the user would and checks that everything the double gave is released.
  void close_and_check(test::DoubleDriver& driver) {
    HWND window = program_window(driver.process_id());
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    expect_clean_exit(driver);
  }

  test::TempFolder folder_;
};

TEST_F(ProgramWithDouble, BuildsTheWebViewAndServesTheLoadingPageWithItsPolicy) {
  test::DoubleDriver driver;
  const json web_view = start(driver);
  ASSERT_FALSE(web_view.is_null());

  const json environment = driver.state()["environment"];
  EXPECT_EQ(environment["additional_browser_arguments"],
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(std::filesystem::path(environment["user_data_folder"].get<std::string>()).filename(),
            "de.kelvo.hub");
  EXPECT_EQ(web_view["default_background_color"], json::array({255, 0x3B, 0x4A, 0x2E}));
  EXPECT_EQ(web_view["visible"], true);

  const std::string user_agent = web_view["settings"]["UserAgent"].get<std::string>();
  EXPECT_EQ(user_agent.rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0), 0u) << user_agent;
  EXPECT_NE(user_agent.find(" KelvoHub/"), std::string::npos) << user_agent;
  EXPECT_EQ(web_view["settings"]["IsZoomControlEnabled"], false);
  EXPECT_EQ(web_view["settings"]["AreDevToolsEnabled"], true);  // a dev build
  // The bridge first, then the title bar, then the loading page's preconnect hint for the hub,
  // each kept to the top frame.
  ASSERT_EQ(web_view["scripts_added"].size(), 3u);
  for (const auto& script : web_view["scripts_added"])
    EXPECT_EQ(script["script"].get<std::string>().find(
                  "(function () {\nif (window.top !== window) return;\n"),
              0u);
  EXPECT_NE(web_view["scripts_added"][0]["script"].get<std::string>().find("__SHELL_INTERNALS__"),
            std::string::npos);
  EXPECT_NE(web_view["scripts_added"][1]["script"].get<std::string>().find("titelleiste"),
            std::string::npos);
  // The hub's address is its origin in the dev build.
  EXPECT_NE(web_view["scripts_added"][2]["script"].get<std::string>().find(
                "link.rel = 'preconnect';\n    link.href = \"" KELVO_HUB_URL "\";"),
            std::string::npos);
  json filters = json::array();
  for (const auto& filter : web_view["filters"]) filters.push_back(filter["uri"]);
  EXPECT_EQ(filters, json({"http://app.localhost/*", "http://ipc.localhost/*"}));

  // The first page is the loading page, answered by the program through the deferral.
  const auto& first = web_view["navigations"][0];
  EXPECT_EQ(first["uri"].get<std::string>().rfind("http://app.localhost/", 0), 0u);
  const auto& response = first["document_response"];
  EXPECT_EQ(response["status"], 200);
  EXPECT_EQ(response["reason"], "OK");
  ASSERT_EQ(response["headers"].size(), 3u) << response.dump();
  EXPECT_EQ(response["headers"][0], json({"Access-Control-Allow-Origin", "http://app.localhost"}));
  EXPECT_EQ(response["headers"][1], json({"Content-Type", "text/html"}));
  EXPECT_EQ(response["headers"][2][0], "Content-Security-Policy");
  const std::string policy = without_nonces(response["headers"][2][1].get<std::string>());
  EXPECT_TRUE(std::regex_match(
      policy, std::regex("default-src 'self' ipc: http://ipc.localhost; style-src 'self'( "
                         "'(sha256-[A-Za-z0-9+/=]+|nonce-N)')*; script-src 'self'( "
                         "'(sha256-[A-Za-z0-9+/=]+|nonce-N)')*; img-src 'self' data:")))
      << policy;
  const std::string body = body_of(response);
  EXPECT_NE(body.find("<html"), std::string::npos);
  EXPECT_EQ(body.find("{{nonce"), std::string::npos);

  close_and_check(driver);
}

// A response the engine cannot build goes to the page as a bad request.
TEST_F(ProgramWithDouble, AResponseTheEngineRefusesBecomesABadRequest) {
  test::DoubleDriver driver;
  ASSERT_TRUE(driver.start(program(), {}, {{L"KELVO_WEBVIEW2_DOUBLE_REFUSE_STATUS", L"200"}}));
  ASSERT_TRUE(driver.connect());
  const auto web_view = driver.wait_for_first_document();
  ASSERT_TRUE(web_view) << driver.state().dump(1);
  const json response = (*web_view)["navigations"][0]["document_response"];
  EXPECT_EQ(response["status"], 400);
  EXPECT_EQ(response["reason"], "Bad Request");
  EXPECT_EQ(response["headers"], json::array());
  EXPECT_EQ(body_of(response), "");
  close_and_check(driver);
}

// The loading page finished: the start-up sequence asks the hub for a newer program (none),
// probes it and shows it.
TEST_F(ProgramWithDouble, StartsUpAgainstTheHubAndShowsIt) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  test::DoubleDriver driver;
  start(driver);

  const json completed = driver.request({{"op", "complete_navigation"}});
  ASSERT_EQ(completed["ok"], true) << completed.dump();
  ASSERT_TRUE(driver.wait_for_program_navigation(KELVO_HUB_URL))
      << driver.state()["web_views"][0]["navigations"].dump(1);

  std::vector<std::string> asked;
  for (const auto& request : hub.requests()) {
    asked.push_back(request.method + " " + request.path);
    // The probe goes out as the shell's own web view would.
    if (request.path == "/api/version") {
      EXPECT_NE(request.header("User-Agent").find(" KelvoHub/"), std::string::npos)
          << request.header("User-Agent");
    }
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"GET /programm/latest.json", "GET /api/version"}));

  close_and_check(driver);
}

// A hub page that fails to load stays the engine's error page for now: the title bar's script,
// which the engine runs there too, replaces it with the local error page after a moment, without
// a history entry. The program itself navigates nowhere.
TEST_F(ProgramWithDouble, LeavesAFailedHubLoadToTheEnginesErrorPage) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  test::DoubleDriver driver;
  const json web_view = start(driver);
  EXPECT_NE(web_view["scripts_added"][1]["script"].get<std::string>().find(
                "if (location.protocol === 'chrome-error:') { "
                "location.replace('http://app.localhost/?fehler'); return; }"),
            std::string::npos);

  ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
  const std::string hub_url = KELVO_HUB_URL;
  ASSERT_TRUE(driver.wait_for_program_navigation(hub_url, 60s));
  const json failed =
      driver.request({{"op", "complete_navigation"}, {"success", false}, {"web_error_status", 6}});
  ASSERT_EQ(failed["ok"], true) << failed.dump();

  std::this_thread::sleep_for(1500ms);
  const json navigations = driver.state()["web_views"][0]["navigations"];
  ASSERT_EQ(navigations.back()["by"], "program") << navigations.dump(1);
  ASSERT_EQ(navigations.back()["uri"].get<std::string>().rfind(hub_url, 0), 0u)
      << navigations.dump(1);
  EXPECT_EQ(navigations.back()["state"], "failed");
  close_and_check(driver);
}

// The renderer of the page ended: the hub page is loaded again at its address, and a second end
// soon after gives way to the local error page; each is logged. A frame's renderer, an
// unresponsive renderer and the GPU process leave the page as it is.
TEST_F(ProgramWithDouble, LoadsThePageAgainWhenItsRendererEnded) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  const auto log = fresh_log();
  test::DoubleDriver driver;
  ASSERT_NO_FATAL_FAILURE(start_on_hub_page(driver));
  const std::string hub_url = KELVO_HUB_URL;

  const auto by_program = [](const json& state) {
    std::vector<std::string> uris;
    for (const auto& navigation : state["web_views"][0]["navigations"])
      if (navigation["by"] == "program") uris.push_back(navigation["uri"].get<std::string>());
    return uris;
  };
  const auto before = by_program(driver.state());
  EXPECT_EQ(driver.state()["web_views"][0]["handlers"]["ProcessFailed"], 1);
  for (int kind : {2, 3, 6}) {
    const json failed = driver.request({{"op", "process_failed"}, {"kind", kind}});
    EXPECT_EQ(failed["handlers"], 1) << failed.dump();
  }
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(by_program(driver.state()), before);

  ASSERT_EQ(driver.request({{"op", "process_failed"}, {"kind", 1}, {"reason", 3}})["ok"], true);
  auto again = driver.wait_for(
      [&](const json& state) { return by_program(state).size() == before.size() + 1; });
  ASSERT_TRUE(again) << driver.state().dump(1);
  EXPECT_EQ(by_program(*again).back(), before.back());
  ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);

  ASSERT_EQ(driver.request({{"op", "process_failed"}, {"kind", 1}, {"reason", 5}})["ok"], true);
  auto error_page = driver.wait_for(
      [&](const json& state) { return by_program(state).size() == before.size() + 2; });
  ASSERT_TRUE(error_page) << driver.state().dump(1);
  EXPECT_EQ(by_program(*error_page).back(), "http://app.localhost/?fehler");

  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    lines.push_back(line.substr(line.find(' ') + 1));
  const std::string hub_page = before.back().substr(0, before.back().find_first_of("?#"));
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Seitenprozess beendet (abgestürzt): " + hub_page,
                                      "Seitenprozess beendet (zu viel Speicher): " + hub_page}));
  close_and_check(driver);
}

// The engine's browser process ended while the hub was shown: the engine is started again in the
// same window, with the same scripts, filters and handlers, and shows the hub page again; the
// end is logged. A new engine that cannot be made ends the start as a first one would.
TEST_F(ProgramWithDouble, StartsTheEngineAgainWhenItsBrowserProcessEnded) {
  for (const bool recreation_fails : {false, true}) {
    SCOPED_TRACE(recreation_fails ? "the new engine cannot be made" : "the new engine comes");
    testing::HttpsTestServer hub(KELVO_HUB_PORT);
    answer_as_hub(hub);
    const auto log = fresh_log();
    test::DoubleDriver driver;
    ASSERT_NO_FATAL_FAILURE(start_on_hub_page(driver));
    const json first = driver.state()["web_views"][0];
    const std::string hub_page = first["navigations"].back()["uri"].get<std::string>();

    json failed = {{"op", "process_failed"}, {"kind", 0}, {"reason", 3}};
    if (recreation_fails) failed["recreation_fails"] = -2147467259;
    EXPECT_EQ(driver.request(failed)["handlers"], 1);

    std::vector<std::string> expected_log = {"Seitenprozess beendet (Browserprozess beendet): " +
                                             hub_page.substr(0, hub_page.find_first_of("?#"))};
    if (recreation_fails) {
      const auto status = driver.wait_exit();
      ASSERT_TRUE(status);
      EXPECT_EQ(*status, 1u);
      expected_log.push_back(
          "Failed to setup app: the web view could not be created (-2147467259)");
    } else {
      auto again = driver.wait_for([&](const json& state) {
        return state["web_views"].size() == 2 && !state["web_views"][1]["navigations"].empty() &&
               state["web_views"][1]["navigations"][0]["by"] == "program";
      });
      ASSERT_TRUE(again) << driver.state().dump(1);
      const json& old_view = (*again)["web_views"][0];
      const json& new_view = (*again)["web_views"][1];
      EXPECT_EQ(old_view["closed"], true);
      EXPECT_EQ(new_view["closed"], false);
      EXPECT_EQ(new_view["parent_window"], old_view["parent_window"]);
      EXPECT_EQ(new_view["scripts_added"], first["scripts_added"]);
      EXPECT_EQ(new_view["filters"], first["filters"]);
      EXPECT_EQ(new_view["handlers"], first["handlers"]);
      EXPECT_EQ(new_view["settings"]["UserAgent"], first["settings"]["UserAgent"]);
      EXPECT_EQ(new_view["bounds"], first["bounds"]);
      ASSERT_EQ(new_view["navigations"].size(), 1u) << new_view["navigations"].dump(1);
      EXPECT_EQ(new_view["navigations"][0]["uri"], hub_page);
      ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
      EXPECT_EQ(driver.state()["web_views"][1]["navigations"][0]["state"], "succeeded");
    }
    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
      lines.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(lines, expected_log);
    if (!recreation_fails) close_and_check(driver);
  }
}

// The question a page's beforeunload guard gets when the window closes, once it shows.
HWND wait_for_leave_question(std::chrono::milliseconds timeout) {
  return test::wait_for_shown_window(L"#32770", L"Seite verlassen?", timeout);
}

// Closing asks the page first: a page without a beforeunload guard closes at once; a guarded one
// gets the program's question, where "Bleiben" keeps the window (also past the answer time) and
// "Verlassen" closes it; a page whose guard never returns closes after the answer time, or at
// once when the user closes again while it has not answered.
TEST_F(ProgramWithDouble, ClosingAsksThePageFirst) {
  enum class Page { unguarded, guarded, hanging, hanging_closed_again };
  for (const Page page :
       {Page::unguarded, Page::guarded, Page::hanging, Page::hanging_closed_again}) {
    SCOPED_TRACE(static_cast<int>(page));
    test::DoubleDriver driver;
    start(driver);
    if (page != Page::unguarded) {
      ASSERT_EQ(driver.request({{"op", "guard_unload"}, {"hangs", page != Page::guarded}})["ok"],
                true);
    }
    HWND window = program_window(driver.process_id());
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (page == Page::unguarded) {
      EXPECT_TRUE(driver.wait_exit(3s)) << "a page without a guard keeps the window";
    } else if (page == Page::hanging) {
      EXPECT_EQ(wait_for_leave_question(1s), nullptr);
      EXPECT_TRUE(IsWindow(window));
      EXPECT_TRUE(driver.wait_exit(15s)) << "a hanging page keeps the window";
    } else if (page == Page::hanging_closed_again) {
      std::this_thread::sleep_for(1s);
      ASSERT_TRUE(IsWindow(window)) << "the page was not asked";
      PostMessageW(window, WM_CLOSE, 0, 0);
      // Well within the answer time (5 s): the second close itself closed the window.
      EXPECT_TRUE(driver.wait_exit(2s)) << "a second close waited for the hanging page";
    } else {
      HWND question = wait_for_leave_question(10s);
      ASSERT_NE(question, nullptr);
      EXPECT_NE(
          test::control_with_text(question,
                                  L"Auf dieser Seite gibt es Änderungen, die noch nicht "
                                  L"gespeichert sind. Wenn Sie die Seite verlassen, gehen sie "
                                  L"verloren."),
          nullptr);
      HWND stay = test::control_with_text(question, L"Bleiben");
      ASSERT_NE(stay, nullptr);
      PostMessageW(stay, BM_CLICK, 0, 0);
      std::this_thread::sleep_for(6s);  // past the answer time
      ASSERT_TRUE(IsWindow(window)) << "staying closed the window";
      const json web_view = driver.state()["web_views"][0];
      ASSERT_EQ(web_view["dialogs"].size(), 1u) << web_view["dialogs"].dump(1);
      EXPECT_EQ(web_view["dialogs"][0]["kind"], 3);
      EXPECT_EQ(web_view["dialogs"][0]["by"], "program");
      EXPECT_EQ(web_view["dialogs"][0]["state"], "dismissed");
      // The engine's own dialogs are back for the page's alerts.
      EXPECT_EQ(web_view["settings"]["AreDefaultScriptDialogsEnabled"], true);

      PostMessageW(window, WM_CLOSE, 0, 0);
      question = wait_for_leave_question(10s);
      ASSERT_NE(question, nullptr);
      HWND leave = test::control_with_text(question, L"Verlassen");
      ASSERT_NE(leave, nullptr);
      PostMessageW(leave, BM_CLICK, 0, 0);
      EXPECT_TRUE(driver.wait_exit(3s)) << "leaving kept the window";
    }
    expect_clean_exit(driver);
  }
}

// The bridge's endpoint, as a hub page's fetch reaches it: a window command is carried out and
// answered with the cross-origin headers, a local-only command is answered as refused.
TEST_F(ProgramWithDouble, AnswersTheBridgeEndpointForTheHubsPages) {
  test::DoubleDriver driver;
  const json web_view = start(driver);
  const std::string key = invoke_key(web_view);
  ASSERT_FALSE(key.empty());
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);

  const auto call = [&](const std::string& encoded_command) {
    const std::string body = "{}";
    return driver.request(
        {{"op", "resource_request"},
         {"uri", "http://ipc.localhost/" + encoded_command},
         {"method", "POST"},
         {"headers",
          json::array({json::array({"Content-Type", "application/json"}),
                       json::array({"Origin", KELVO_HUB_URL}),
                       json::array({"Shell-Callback", "12"}), json::array({"Shell-Error", "13"}),
                       json::array({"Shell-Invoke-Key", key})})},
         {"body_base64", base64_encode(std::vector<std::uint8_t>(body.begin(), body.end()))}});
  };
  const auto header = [](const json& response, const std::string& name) -> std::string {
    for (const auto& pair : response["headers"])
      if (pair[0] == name) return pair[1];
    return "<none>";
  };

  const json minimized = call("plugin%3Awindow%7Cminimize");
  ASSERT_EQ(minimized["answered"], true) << minimized.dump();
  EXPECT_EQ(minimized["response"]["status"], 200);
  EXPECT_EQ(header(minimized["response"], "Shell-Response"), "ok");
  EXPECT_EQ(header(minimized["response"], "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(minimized["response"], "Access-Control-Expose-Headers"), "Shell-Response");
  EXPECT_TRUE(driver.wait_for([&](const json&) { return IsIconic(window) != FALSE; }));
  ShowWindow(window, SW_RESTORE);

  const json refused = call("plugin%3Aapp%7Cversion");
  ASSERT_EQ(refused["answered"], true) << refused.dump();
  EXPECT_EQ(header(refused["response"], "Shell-Response"), "error");
  EXPECT_EQ(body_of(refused["response"]).find("0.2."), std::string::npos);

  close_and_check(driver);
}

// A bridge request still waiting for its answer when the window closes is answered with an
// error status: completed without a response, the engine would send it out to the network.
TEST_F(ProgramWithDouble, ARequestStillWaitingAtCloseIsAnsweredWithAnError) {
  test::DoubleDriver driver;
  start(driver);
  // The bridge holds a call with a wrong key without answering it.
  const std::string body = "{}";
  const json held = driver.request(
      {{"op", "resource_request"},
       {"uri", "http://ipc.localhost/plugin%3Awindow%7Cminimize"},
       {"method", "POST"},
       {"headers",
        json::array({json::array({"Content-Type", "application/json"}),
                     json::array({"Origin", KELVO_HUB_URL}), json::array({"Shell-Callback", "1"}),
                     json::array({"Shell-Error", "2"}),
                     json::array({"Shell-Invoke-Key", "falsch"})})},
       {"body_base64", base64_encode(std::vector<std::uint8_t>(body.begin(), body.end()))},
       {"wait_ms", 500}});
  ASSERT_EQ(held["intercepted"], true) << held.dump();
  ASSERT_EQ(held["answered"], false) << held.dump();
  close_and_check(driver);
}

TEST_F(ProgramWithDouble, HandsAForeignAddressToTheBrowserAndCancelsIt) {
  test::StandInBrowser browser;
  ASSERT_TRUE(browser.ok());
  test::DoubleDriver driver;
  start(driver);

  const std::string foreign = "https://fremd.example/seite?a=1";
  const json navigated = driver.request({{"op", "navigate"}, {"uri", foreign}});
  EXPECT_EQ(navigated["cancelled"], true) << navigated.dump();
  ASSERT_TRUE(test::wait_for_content(browser.record(), 30s));
  const auto got = test::read_lines(browser.record());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], foreign);

  // A page of the local origin is shown, and nothing goes to the browser for it.
  const json local = driver.request({{"op", "navigate"}, {"uri", "http://app.localhost/?fehler"}});
  EXPECT_EQ(local["cancelled"], false) << local.dump();

  close_and_check(driver);
}

// A hub page's message reaches the bridge with its sender's address: a window command is
// carried out and answered, a command only the local pages may call is refused.
TEST_F(ProgramWithDouble, AnswersTheHubsWindowCommandAndRefusesALocalOnlyOne) {
  test::DoubleDriver driver;
  const json web_view = start(driver);
  const std::string key = invoke_key(web_view);
  ASSERT_FALSE(key.empty());
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);

  const auto post = [&](const std::string& command, int callback) {
    const json envelope = {{"cmd", command},
                           {"callback", callback},
                           {"error", callback + 1},
                           {"__SHELL_INVOKE_KEY__", key},
                           {"payload", json::object()}};
    const json sent = driver.request({{"op", "post_message"},
                                      {"source", std::string(KELVO_HUB_URL) + "/start"},
                                      {"string", envelope.dump()}});
    EXPECT_EQ(sent["delivered"], true) << sent.dump();
  };
  const auto executed = [&](const std::string& start) {
    return driver.wait_for([&](const json& state) {
      for (const auto& script : state["web_views"][0]["scripts_executed"])
        if (script.get<std::string>().rfind(start, 0) == 0) return true;
      return false;
    });
  };

  post("plugin:window|minimize", 10);
  EXPECT_TRUE(executed("window.__SHELL_INTERNALS__.runCallback(10, "));
  EXPECT_TRUE(IsIconic(window));
  ShowWindow(window, SW_RESTORE);

  post("plugin:app|version", 20);
  EXPECT_TRUE(executed("window.__SHELL_INTERNALS__.runCallback(21, "));
  const json state = driver.state();
  for (const auto& script : state["web_views"][0]["scripts_executed"])
    EXPECT_NE(script.get<std::string>().rfind("window.__SHELL_INTERNALS__.runCallback(20, ", 0),
              0u);

  close_and_check(driver);
}

TEST_F(ProgramWithDouble, OpensCentredAt1500x950AndRestoresWhereItWasClosed) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  {
    test::DoubleDriver driver;
    start(driver);
    HWND window = program_window(driver.process_id());
    ASSERT_NE(window, nullptr);
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.right - placed.left, 1500);
    EXPECT_EQ(placed.bottom - placed.top, 950);
    EXPECT_NEAR((placed.left + placed.right) / 2, (work.left + work.right) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, (work.top + work.bottom) / 2, 1);
    // Frameless: the client area is the whole window.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, placed.right - placed.left);
    EXPECT_EQ(client.bottom - client.top, placed.bottom - placed.top);
    // The edges answer as resize strips.
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(placed.left + 1, placed.top + 1)),
              HTTOPLEFT);
    EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0,
                           MAKELPARAM(placed.right - 2, (placed.top + placed.bottom) / 2)),
              HTRIGHT);
    // The engine's window covers the client area; the resize strips lie above it.
    const auto class_at = [](POINT point) { return test::class_of(WindowFromPoint(point)); };
    EXPECT_EQ(class_at({placed.right - 2, (placed.top + placed.bottom) / 2}),
              L"KelvoHubResizeStrip");
    EXPECT_EQ(class_at({placed.left + 1, placed.top + 1}), L"KelvoHubResizeStrip");
    EXPECT_EQ(class_at({(placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2}),
              L"KelvoWebView2DoubleHost");
    SetWindowPos(window, nullptr, work.left + 40, work.top + 30, 1200, 800,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    close_and_check(driver);
  }
  auto config = config_dir(kAppId);
  ASSERT_TRUE(config);
  EXPECT_TRUE(std::filesystem::exists(*config / L".window-state.json"));

  test::DoubleDriver driver;
  start(driver);
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);
  RECT placed{};
  GetWindowRect(window, &placed);
  EXPECT_EQ(placed.left, work.left + 40);
  EXPECT_EQ(placed.top, work.top + 30);
  EXPECT_EQ(placed.right - placed.left, 1200);
  EXPECT_EQ(placed.bottom - placed.top, 800);
  close_and_check(driver);
}

TEST_F(ProgramWithDouble, ASecondStartHandsOverAndEnds) {
  test::DoubleDriver driver;
  start(driver);
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);

  const auto second = test::run_process(program(), {"--zweiter"}, {}, 30s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exit_code, 0u);
  // The first instance comes forward out of the minimised state.
  for (int i = 0; i < 100 && IsIconic(window); ++i) Sleep(50);
  EXPECT_FALSE(IsIconic(window));

  close_and_check(driver);
}

// Without the loader beside the program, and with a loader that finds no runtime, the user sees
// the task dialog, each with its own text; after its OK the start fails and no window is left.
// The engine cannot be set up for the window that exists already: the start fails as any other
// does (status 1), and the reason is logged, since a windowed program shows no console.
TEST_F(ProgramWithDouble, AnEngineThatCannotBeSetUpFailsTheStartWithALogLine) {
  const auto log = fresh_log();
  test::DoubleDriver driver;
  ASSERT_TRUE(
      driver.start(program(), {}, {{L"KELVO_WEBVIEW2_DOUBLE_CONTROLLER_FAILS", L"-2147467259"}}));
  const auto status = driver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1u);
  std::ifstream file(log);
  std::string line;
  ASSERT_TRUE(std::getline(file, line)) << "nothing logged";
  EXPECT_EQ(line.substr(line.find(' ') + 1),
            "Failed to setup app: the web view could not be created (-2147467259)");
}

TEST_F(ProgramWithDouble, WithoutTheRuntimeTheDialogShowsAndTheStartFails) {
  for (const bool loader_present : {false, true}) {
    SCOPED_TRACE(loader_present ? "runtime missing" : "loader missing");
    if (!loader_present) std::filesystem::remove(folder_.path() / L"WebView2Loader.dll");
    test::DoubleDriver driver;
    ASSERT_TRUE(driver.start(program(), {}, {{L"KELVO_WEBVIEW2_DOUBLE_RUNTIME", L"missing"}}));
    HWND dialog = test::wait_for_window(L"#32770", L"Error", IDOK, 30s);
    ASSERT_NE(dialog, nullptr);
    // Found as it is made: its controls come a moment later.
    for (int i = 0; i < 500 && !IsWindowVisible(dialog); ++i) Sleep(10);
    std::wstring texts;
    for (HWND child : test::children_of(dialog)) texts += test::text_of(child) + L"\n";
    const wchar_t* expected = loader_present ? L"Die WebView2-Runtime von Microsoft Edge fehlt"
                                             : L"Die Datei WebView2Loader.dll fehlt";
    EXPECT_NE(texts.find(expected), std::wstring::npos) << ::testing::PrintToString(texts);
    EXPECT_EQ(program_window(driver.process_id()), nullptr);
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    const auto status = driver.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1u);
    EXPECT_EQ(FindWindowW(L"#32770", L"Error"), nullptr);
    if (!loader_present)
      std::filesystem::copy_file(test::program_folder() / L"WebView2Loader.dll",
                                 folder_.path() / L"WebView2Loader.dll");
  }
}

}  // namespace
}  // namespace kelvo
