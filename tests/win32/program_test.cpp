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
#include "base/win32/wide_text.h"
#include "download_places.h"
#include "folders/folders.h"
#include "https_handler.h"
#include "https_test_server.h"
#include "log_file.h"
#include "platform/win32/resize_strips.h"
#include "platform/win32/win32_dialog_title_bar.h"
#include "platform/win32/win32_page_dialog.h"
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
      // The page's alerts stay the program's own, as from the start.
      EXPECT_EQ(web_view["settings"]["AreDefaultScriptDialogsEnabled"], false);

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

// The engine's permission kinds the tests ask for.
constexpr int kMicrophone = 1;
constexpr int kCamera = 2;
constexpr int kGeolocation = 3;
constexpr int kNotifications = 4;
constexpr int kOtherSensors = 5;
constexpr int kClipboardRead = 6;
constexpr int kMidiSysex = 11;

// The kept answers, removed so that the test starts without the last one's.
std::filesystem::path fresh_permissions() {
  const auto file = *local_data_dir(kAppId) / L"permissions.json";
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  return file;
}

// A page asks for a permission; the double answers what the program set.
json request_permission(test::DoubleDriver& driver, const std::string& uri, int kind,
                        std::chrono::milliseconds wait = 5s) {
  return driver.request({{"op", "permission"},
                         {"uri", uri},
                         {"kind", kind},
                         {"wait_ms", static_cast<int>(wait.count())}});
}

// The program's question about a permission, once it shows.
HWND wait_for_permission_question(std::chrono::milliseconds timeout) {
  return test::wait_for_shown_window(L"#32770", L"Berechtigung", timeout);
}

// What the page gets without anyone being asked: the hub's own notifications and clipboard,
// nothing for kinds the program has no use for, nothing for the program's own pages. Each is
// decided before the handler returns, so the engine shows no prompt of its own.
TEST_F(ProgramWithDouble, DecidesPermissionRequestsWithoutAskingWhereTheRulesSay) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  fresh_permissions();
  test::DoubleDriver driver;
  start(driver);
  ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
  const std::string loading_page = driver.state()["web_views"][0]["source"];
  const json on_loading_page = request_permission(driver, loading_page, kNotifications);
  ASSERT_EQ(on_loading_page["answered"], true) << on_loading_page.dump();
  EXPECT_EQ(on_loading_page["state"], "deny") << "asked on the program's own page";

  const std::string hub_url = KELVO_HUB_URL;
  ASSERT_TRUE(driver.wait_for_program_navigation(hub_url, 60s));
  ASSERT_EQ(driver.request({{"op", "complete_navigation"}})["ok"], true);
  const std::string hub_page = driver.state()["web_views"][0]["source"];
  ASSERT_EQ(hub_page.rfind(hub_url, 0), 0u) << hub_page;
  const struct {
    int kind;
    std::string uri;
    std::string state;
  } cases[] = {
      {kNotifications, hub_page, "allow"},
      {kClipboardRead, hub_page, "allow"},
      {kOtherSensors, hub_page, "deny"},
      {kMidiSysex, hub_page, "deny"},
  };
  for (const auto& asked : cases) {
    SCOPED_TRACE(std::to_string(asked.kind) + " " + asked.uri);
    const json answer = request_permission(driver, asked.uri, asked.kind);
    ASSERT_EQ(answer["answered"], true) << answer.dump();
    EXPECT_EQ(answer["state"], asked.state);
    EXPECT_EQ(answer["deferred"], false);
  }
  EXPECT_EQ(wait_for_permission_question(0ms), nullptr);
  close_and_check(driver);
}

// What the rules leave to the user is asked in the window's task dialog, Enter blocking. The
// hub's own answer is kept in the permission file and decides its next request without a
// question; an answer given while an embedded page of another origin may be the one asking is
// kept for nobody.
TEST_F(ProgramWithDouble, AsksWhatTheRulesLeaveToTheUserAndKeepsTheHubsAnswer) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  const auto kept = fresh_permissions();
  test::DoubleDriver driver;
  ASSERT_NO_FATAL_FAILURE(start_on_hub_page(driver));
  const std::string hub_page = driver.state()["web_views"][0]["source"];
  const std::wstring hub_origin(KELVO_HUB_URL L"");

  const struct {
    int kind;
    std::string uri;
    std::wstring text;
    const wchar_t* button;
    std::string state;
    bool kept;
  } cases[] = {
      {kGeolocation, hub_page, hub_origin + L" möchte Ihren Standort verwenden.", L"Erlauben",
       "allow", true},
      {kCamera, hub_page, hub_origin + L" möchte Ihre Kamera verwenden.", L"Blockieren", "deny",
       true},
      {kMicrophone, "https://embedded.example/player",
       hub_origin + L" (oder ein eingebetteter Inhalt von https://embedded.example) möchte Ihr "
                    L"Mikrofon verwenden.",
       L"Erlauben", "allow", false},
      // A document without an origin of its own gets none of the hub's grants.
      {kNotifications, "data:text/html,<p>frame</p>",
       hub_origin + L" (oder ein eingebetteter Inhalt von null) möchte Ihnen Benachrichtigungen "
                    L"senden.",
       L"Erlauben", "allow", false},
  };
  for (const auto& asked : cases) {
    SCOPED_TRACE(std::to_string(asked.kind) + " " + asked.uri);
    const json waiting = request_permission(driver, asked.uri, asked.kind, 300ms);
    ASSERT_EQ(waiting["answered"], false) << waiting.dump();
    HWND question = wait_for_permission_question(10s);
    ASSERT_NE(question, nullptr) << driver.state()["web_views"][0]["permissions"].dump(1);
    EXPECT_NE(test::control_with_text(question, asked.text), nullptr);
    HWND block = test::control_with_text(question, L"Blockieren");
    ASSERT_NE(block, nullptr);
    HWND allow = test::control_with_text(question, L"Erlauben");
    ASSERT_NE(allow, nullptr);
    EXPECT_NE(GetWindowLongW(block, GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << "Enter would allow";
    EXPECT_EQ(GetWindowLongW(allow, GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << "Enter would allow";
    HWND chosen = test::control_with_text(question, asked.button);
    ASSERT_NE(chosen, nullptr);
    PostMessageW(chosen, BM_CLICK, 0, 0);
    const auto answered = driver.wait_for([&](const json& state) {
      const json& record = state["web_views"][0]["permissions"].back();
      return record["answered"] == true;
    });
    ASSERT_TRUE(answered) << driver.state()["web_views"][0]["permissions"].dump(1);
    const json record = (*answered)["web_views"][0]["permissions"].back();
    EXPECT_EQ(record["state"], asked.state);
    EXPECT_EQ(record["deferred"], true);

    // Asked again: the kept answer decides at once, or the user is asked again.
    const json again = request_permission(driver, asked.uri, asked.kind, 300ms);
    if (asked.kept) {
      ASSERT_EQ(again["answered"], true) << again.dump();
      EXPECT_EQ(again["state"], asked.state);
      EXPECT_EQ(again["deferred"], false);
    } else {
      EXPECT_EQ(again["answered"], false) << again.dump();
      question = wait_for_permission_question(10s);
      ASSERT_NE(question, nullptr);
      PostMessageW(test::control_with_text(question, L"Blockieren"), BM_CLICK, 0, 0);
      ASSERT_TRUE(driver.wait_for([](const json& state) {
        return state["web_views"][0]["permissions"].back()["state"] == "deny";
      }));
    }
  }
  std::ifstream file(kept);
  const json answers = json::parse(file, nullptr, false);
  EXPECT_EQ(answers, json({{KELVO_HUB_URL, {{"geolocation", true}, {"camera", false}}}}));
  close_and_check(driver);
}

// The page opens a dialog of `kind` (0 alert, 1 confirm, 2 prompt) and waits for its answer.
void open_page_dialog(test::DoubleDriver& driver, int kind, const std::string& message,
                      const std::string& default_text = "") {
  ASSERT_EQ(driver.request({{"op", "script_dialog"},
                            {"kind", kind},
                            {"message", message},
                            {"default_text", default_text}})["ok"],
            true);
}

// The program's dialog for the page, once it shows.
HWND wait_for_page_dialog(std::chrono::milliseconds timeout = 10s) {
  return test::wait_for_shown_window(kPageDialogClassName, L"Meldung der Seite", timeout);
}

// The page's dialog `index` once it is answered; null when it is still open after the wait.
json answered_dialog(test::DoubleDriver& driver, std::size_t index) {
  auto seen = driver.wait_for([index](const json& state) {
    const json& dialogs = state["web_views"][0]["dialogs"];
    return dialogs.size() > index && dialogs[index]["state"] != "open";
  });
  return seen ? (*seen)["web_views"][0]["dialogs"][index] : json();
}

// A page's alert, confirm and prompt show in the program's own dialog, with the page's message
// and the program's German buttons, over the main window without disabling it; the answer given
// there (a button, Enter, Escape, the dialog's close button, a prompt's edited text) reaches the
// page.
TEST_F(ProgramWithDouble, APageDialogIsTheProgramsOwnAndItsAnswerReachesThePage) {
  enum class Answer { ok_button, cancel_button, enter, escape, close_button };
  const struct Case {
    int kind;
    const char* default_text;
    const wchar_t* typed;  // replaces a prompt's text first; null: left as it is
    Answer answer;
    const char* state;
    const char* result_text;
  } cases[] = {
      {0, "", nullptr, Answer::ok_button, "accepted", ""},
      {0, "", nullptr, Answer::escape, "dismissed", ""},
      {1, "", nullptr, Answer::ok_button, "accepted", ""},
      {1, "", nullptr, Answer::cancel_button, "dismissed", ""},
      {1, "", nullptr, Answer::enter, "accepted", ""},
      {1, "", nullptr, Answer::close_button, "dismissed", ""},
      {2, "Vorgabe", nullptr, Answer::enter, "accepted", "Vorgabe"},
      {2, "Vorgabe", L"Geändert äöü", Answer::ok_button, "accepted", "Geändert äöü"},
      {2, "Vorgabe", L"Geändert", Answer::escape, "dismissed", ""},
  };
  test::DoubleDriver driver;
  start(driver);
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(driver.state()["web_views"][0]["settings"]["AreDefaultScriptDialogsEnabled"], false);
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    const std::string message = "Nachricht Nummer " + std::to_string(index) + " für Sie";
    open_page_dialog(driver, c.kind, message, c.default_text);
    HWND dialog = wait_for_page_dialog();
    ASSERT_NE(dialog, nullptr) << driver.state()["web_views"][0]["dialogs"].dump(1);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), window);
    EXPECT_TRUE(IsWindowEnabled(window)) << "the dialog disabled the main window";
    EXPECT_NE(test::control_with_text(dialog,
                                      L"Nachricht Nummer " + std::to_wstring(index) + L" für Sie"),
              nullptr);
    HWND ok = test::control_with_text(dialog, L"OK");
    ASSERT_NE(ok, nullptr);
    HWND cancel = test::control_with_text(dialog, L"Abbrechen");
    EXPECT_EQ(cancel != nullptr, c.kind != 0);
    HWND field = nullptr;
    for (HWND child : test::children_of(dialog))
      if (test::class_of(child) == L"Edit") field = child;
    ASSERT_EQ(field != nullptr, c.kind == 2);
    if (field != nullptr) {
      EXPECT_EQ(test::text_of(field), L"Vorgabe");
      if (c.typed != nullptr) SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c.typed));
    }
    // Keys go to the control that has the focus: the text field, else the default button.
    HWND focused = field != nullptr ? field : ok;
    switch (c.answer) {
      case Answer::ok_button:
        PostMessageW(ok, BM_CLICK, 0, 0);
        break;
      case Answer::cancel_button:
        PostMessageW(cancel, BM_CLICK, 0, 0);
        break;
      case Answer::enter:
        PostMessageW(focused, WM_KEYDOWN, VK_RETURN, 0);
        break;
      case Answer::escape:
        PostMessageW(focused, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      case Answer::close_button:
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        break;
    }
    const json answered = answered_dialog(driver, index);
    ASSERT_FALSE(answered.is_null()) << "the page got no answer";
    EXPECT_EQ(answered["by"], "program");
    EXPECT_EQ(answered["message"], message);
    EXPECT_EQ(answered["state"], c.state);
    EXPECT_EQ(answered["result_text"], c.result_text);
    for (int wait = 0; wait < 100 && IsWindow(dialog); ++wait) Sleep(20);
    EXPECT_FALSE(IsWindow(dialog)) << "the dialog stayed after its answer";
    ++index;
  }
  close_and_check(driver);
}

// A page that guards unsaved changes and is left by its own navigation asks its question in the
// program's dialog too, in the program's words, where Enter stays.
TEST_F(ProgramWithDouble, APagesOwnLeaveQuestionIsTheProgramsDialog) {
  test::DoubleDriver driver;
  start(driver);
  for (const bool leave : {false, true}) {
    SCOPED_TRACE(leave);
    open_page_dialog(driver, 3, "");
    HWND question = test::wait_for_shown_window(kPageDialogClassName, L"Seite verlassen?", 10s);
    ASSERT_NE(question, nullptr) << driver.state()["web_views"][0]["dialogs"].dump(1);
    EXPECT_NE(test::control_with_text(question,
                                      L"Auf dieser Seite gibt es Änderungen, die noch nicht "
                                      L"gespeichert sind. Wenn Sie die Seite verlassen, gehen sie "
                                      L"verloren."),
              nullptr);
    HWND stay = test::control_with_text(question, L"Bleiben");
    HWND go = test::control_with_text(question, L"Verlassen");
    ASSERT_NE(stay, nullptr);
    ASSERT_NE(go, nullptr);
    if (leave) {
      PostMessageW(go, BM_CLICK, 0, 0);
    } else {
      // Enter where the focus starts: on staying.
      GUITHREADINFO thread{};
      thread.cbSize = sizeof(thread);
      ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(question, nullptr), &thread));
      EXPECT_EQ(thread.hwndFocus, stay);
      PostMessageW(thread.hwndFocus, WM_KEYDOWN, VK_RETURN, 0);
    }
    const json answered = answered_dialog(driver, leave ? 1 : 0);
    ASSERT_FALSE(answered.is_null());
    EXPECT_EQ(answered["by"], "program");
    EXPECT_EQ(answered["state"], leave ? "accepted" : "dismissed");
  }
  close_and_check(driver);
}

// The strip over the title bar while a page dialog is open, once it shows; null after the wait.
HWND wait_for_dialog_title_bar(HWND window, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    for (HWND child : test::children_of(window))
      if (test::class_of(child) == kDialogTitleBarClassName && IsWindowVisible(child)) return child;
    Sleep(20);
  }
  return nullptr;
}

void send_mouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof(input));
}

// A click (or a double click) of the primary button at a screen point, as the user's mouse.
void click_at(POINT point, bool twice = false) {
  SetCursorPos(point.x, point.y);
  Sleep(50);
  for (int click = 0; click < (twice ? 2 : 1); ++click) {
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    Sleep(30);
    send_mouse(MOUSEEVENTF_LEFTUP);
    Sleep(30);
  }
}

// The pointer's first travel from a press on the bar, past the system's drag threshold; the
// window follows the pointer from there.
constexpr LONG kFirstTravel = 10;

// Presses at `start`, pulls the pointer by (dx, dy) and lets go.
void drag_from(POINT start, LONG dx, LONG dy) {
  SetCursorPos(start.x, start.y);
  Sleep(50);
  send_mouse(MOUSEEVENTF_LEFTDOWN);
  Sleep(100);
  SetCursorPos(start.x + kFirstTravel, start.y + kFirstTravel);
  send_mouse(MOUSEEVENTF_MOVE);
  Sleep(300);
  for (int step = 1; step <= 4; ++step) {
    SetCursorPos(start.x + kFirstTravel + (dx - kFirstTravel) * step / 4,
                 start.y + kFirstTravel + (dy - kFirstTravel) * step / 4);
    send_mouse(MOUSEEVENTF_MOVE);
    Sleep(60);
  }
  send_mouse(MOUSEEVENTF_LEFTUP);
  Sleep(300);
}

template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(20);
  }
  return true;
}

// A point on the title bar of the window's client area: `from_right` logical pixels from its
// right edge (0: the free part at its middle), half way down the bar.
POINT on_title_bar(HWND window, int from_right = 0) {
  RECT client;
  GetClientRect(window, &client);
  POINT point{from_right == 0 ? client.right / 2 : client.right - from_right, 16};
  ClientToScreen(window, &point);
  return point;
}

// While a page dialog is open the page's bar is stopped, and a strip of the program's answers
// for it: its buttons minimise, maximise and restore, a drag on its free part moves the window
// and a double click there maximises and restores it, while the resize strips keep the top edge.
// Once the dialog is answered the strip is gone; closing from it answers the dialog as refused
// and closes the window.
TEST_F(ProgramWithDouble, TheTitleBarAnswersWhileAPageDialogIsOpen) {
  test::DoubleDriver driver;
  start(driver);
  HWND window = program_window(driver.process_id());
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  open_page_dialog(driver, 0, "Bitte warten");
  HWND dialog = wait_for_page_dialog();
  ASSERT_NE(dialog, nullptr);
  HWND strip = wait_for_dialog_title_bar(window);
  ASSERT_NE(strip, nullptr) << "no strip answers for the page's title bar";
  RECT client, bar;
  GetClientRect(window, &client);
  GetWindowRect(strip, &bar);
  EXPECT_EQ(bar.bottom - bar.top, 32);
  EXPECT_EQ(bar.right - bar.left, client.right);
  const POINT free_part = on_title_bar(window);
  EXPECT_EQ(WindowFromPoint(free_part), strip);
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(test::class_of(WindowFromPoint({free_part.x, frame.top + 1})), kResizeStripClassName)
      << "the strip covers the window's top edge";

  // The buttons, 46 logical pixels wide each: minimise, maximise or restore, close. The window
  // says it is maximised before the program has laid out its new size: the test waits for both.
  const auto laid_out = [&](bool maximised) {
    const bool done = wait_until([&] {
      RECT now_client, now_bar;
      GetClientRect(window, &now_client);
      GetWindowRect(strip, &now_bar);
      return (IsZoomed(window) != FALSE) == maximised && !IsIconic(window) &&
             now_bar.right - now_bar.left == now_client.right;
    });
    // Wine moves the display's window after the Windows one: the next click finds it there.
    Sleep(500);
    return done;
  };
  click_at(on_title_bar(window, 46 * 2 + 23));
  EXPECT_TRUE(wait_until([&] { return IsIconic(window) != FALSE; })) << "not minimised";
  ShowWindow(window, SW_RESTORE);
  ASSERT_TRUE(laid_out(false));
  click_at(on_title_bar(window, 46 + 23));
  EXPECT_TRUE(laid_out(true)) << "not maximised";
  click_at(on_title_bar(window, 46 + 23));
  EXPECT_TRUE(laid_out(false)) << "not restored";

  click_at(on_title_bar(window), true);
  EXPECT_TRUE(laid_out(true)) << "a double click did not maximise";
  click_at(on_title_bar(window), true);
  EXPECT_TRUE(laid_out(false)) << "a double click did not restore";

  GetWindowRect(window, &frame);
  drag_from(on_title_bar(window), 120, 60);
  RECT moved;
  GetWindowRect(window, &moved);
  EXPECT_EQ(moved.left, frame.left + 120 - kFirstTravel);
  EXPECT_EQ(moved.top, frame.top + 60 - kFirstTravel);
  EXPECT_EQ(moved.right - moved.left, frame.right - frame.left);

  // The page still waits for its alert all this while.
  EXPECT_EQ(driver.state()["web_views"][0]["dialogs"][0]["state"], "open");
  PostMessageW(test::control_with_text(dialog, L"OK"), BM_CLICK, 0, 0);
  EXPECT_EQ(answered_dialog(driver, 0)["state"], "accepted");
  EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(strip); }))
      << "the strip outlived the dialog";

  // Closing from the strip answers the dialog as refused and then asks the page, as any close.
  ASSERT_EQ(driver.request({{"op", "guard_unload"}})["ok"], true);
  open_page_dialog(driver, 1, "Wirklich?");
  ASSERT_NE(wait_for_page_dialog(), nullptr);
  ASSERT_NE(wait_for_dialog_title_bar(window), nullptr);
  click_at(on_title_bar(window, 23));
  EXPECT_EQ(answered_dialog(driver, 1)["state"], "dismissed");
  HWND question = wait_for_leave_question(10s);
  ASSERT_NE(question, nullptr) << "closing from the strip did not ask the page";
  EXPECT_TRUE(wait_until([&] { return !IsWindowVisible(strip); }));
  PostMessageW(test::control_with_text(question, L"Verlassen"), BM_CLICK, 0, 0);
  EXPECT_TRUE(driver.wait_exit(5s)) << "leaving kept the window";
  expect_clean_exit(driver);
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

// The DevTools protocol calls the program made, in order (each {"method", "params"}).
json devtools_calls(test::DoubleDriver& driver) {
  return driver.state()["web_views"][0].value("devtools_calls", json::array());
}

// The program's call that carried a held response's request on, or null.
json call_for(test::DoubleDriver& driver, const std::string& request_id) {
  for (const auto& call : devtools_calls(driver)) {
    const std::string& method = call["method"].get_ref<const std::string&>();
    if ((method == "Fetch.continueRequest" || method == "Fetch.failRequest") &&
        call["params"].value("requestId", "") == request_id)
      return call;
  }
  return nullptr;
}

// A document the hub's page navigates to is held at its response; a PDF the page's own frame gets
// (not an attachment, which the engine downloads itself) is saved under its name in the download
// folder and handed to the PDF viewer, and the engine is told to drop the navigation, so that the
// hub's page with its title bar stays. Everything else goes on to the engine unchanged.
TEST_F(ProgramWithDouble, SavesAPdfTheHubsPageGetsAndHandsItToTheViewerWhileThePageStays) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  answer_as_hub(hub);
  test::DownloadFolder downloads;
  ASSERT_TRUE(downloads.ok());
  test::StandInPdfViewer viewer;
  ASSERT_TRUE(viewer.ok());
  test::DoubleDriver driver;
  start_on_hub_page(driver);

  const json enabled = [&] {
    for (const auto& call : devtools_calls(driver))
      if (call["method"] == "Fetch.enable") return call["params"];
    return json();
  }();
  EXPECT_EQ(enabled, json::parse(R"({"patterns":[{"urlPattern":"*","resourceType":"Document",
                                     "requestStage":"Response"}]})"))
      << devtools_calls(driver).dump(1);

  const std::string pdf = "%PDF-1.4 Beleg";
  ASSERT_EQ(driver.request(
                {{"op", "devtools_answer"},
                 {"method", "Target.getTargetInfo"},
                 {"result", {{"targetInfo", {{"targetId", "seite"}, {"type", "page"}}}}}})["ok"],
            true);
  ASSERT_EQ(
      driver.request({{"op", "devtools_answer"},
                      {"method", "Fetch.getResponseBody"},
                      {"result", {{"body", base64_encode(pdf)}, {"base64Encoded", true}}}})["ok"],
      true);

  struct Case {
    const char* id;
    const char* frame;
    int status;
    const char* type;
    const char* disposition;
    const char* goes_on_with;
  };
  const Case cases[] = {
      {"rahmen", "rahmen", 200, "application/pdf", "", "Fetch.continueRequest"},
      {"seite-html", "seite", 200, "text/html; charset=utf-8", "", "Fetch.continueRequest"},
      {"anhang", "seite", 200, "application/pdf", "attachment; filename=\"a.pdf\"",
       "Fetch.continueRequest"},
      {"fehlt", "seite", 404, "application/pdf", "", "Fetch.continueRequest"},
      {"beleg", "seite", 200, "Application/PDF", "inline", "Fetch.failRequest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    json headers = json::array({{{"name", "Content-Type"}, {"value", c.type}}});
    if (*c.disposition != '\0')
      headers.push_back({{"name", "content-disposition"}, {"value", c.disposition}});
    const json raised = driver.request(
        {{"op", "devtools_event"},
         {"name", "Fetch.requestPaused"},
         {"params",
          {{"requestId", c.id},
           {"frameId", c.frame},
           {"resourceType", "Document"},
           {"request", {{"url", std::string(KELVO_HUB_URL) + "/belege/Rechnung%2012.pdf"}}},
           {"responseStatusCode", c.status},
           {"responseHeaders", headers}}}});
    ASSERT_EQ(raised["ok"], true) << raised.dump();
    json call;
    for (int tries = 0; tries < 100 && call.is_null(); ++tries) {
      call = call_for(driver, c.id);
      if (call.is_null()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(call.is_null()) << devtools_calls(driver).dump(1);
    EXPECT_EQ(call["method"], c.goes_on_with);
    if (call["method"] == "Fetch.failRequest") {
      EXPECT_EQ(call["params"]["errorReason"], "Aborted");
    }
  }

  const auto saved = downloads.path() / L"Rechnung 12.pdf";
  EXPECT_EQ(test::read_file(saved), pdf);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()),
                          std::filesystem::directory_iterator()),
            1);
  ASSERT_TRUE(test::wait_for_content(viewer.record(), 30s));
  const auto opened = test::read_lines(viewer.record());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(std::filesystem::path(to_wide(opened[1])), saved);

  close_and_check(driver);
}

// The engine's context menu loses what does nothing in this window (opening anything in a new
// window, saving a video or an audio) and keeps the rest in its order, submenus walked; a submenu
// left empty goes. Saving a link or an image stays the engine's own entry.
TEST_F(ProgramWithDouble, TrimsTheEnginesContextMenu) {
  test::DoubleDriver driver;
  start(driver);
  const json separator = {{"name", "separator"}, {"kind", "separator"}};
  struct Case {
    const char* target;
    json items;
    json left;
  };
  const Case cases[] = {
      {"page",
       json::array({"openLinkInNewWindow", "saveLinkAs", "copyLinkLocation", separator, "print",
                    "inspectElement"}),
       json::array({"saveLinkAs", "copyLinkLocation", "separator", "print", "inspectElement"})},
      {"video", json::array({"openVideoInNewWindow", "saveVideoAs", "copyVideoLocation"}),
       json::array({"copyVideoLocation"})},
      {"image",
       json::array({{{"name", "other"}, {"children", {"openImageInNewWindow", "saveImageAs"}}},
                    {{"name", "more"}, {"children", {"openAudioInNewWindow", "saveAudioAs"}}},
                    {{"name", "frame"}, {"children", {"openFrameInNewWindow", "reload"}}},
                    "copyImage"}),
       json::array({{{"name", "other"}, {"children", {"saveImageAs"}}},
                    {{"name", "frame"}, {"children", {"reload"}}},
                    "copyImage"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items.dump());
    const json menu = driver.request({{"op", "context_menu"},
                                      {"target", c.target},
                                      {"link_uri", "https://fremd.example/datei.pdf"},
                                      {"items", c.items}});
    ASSERT_EQ(menu["ok"], true) << menu.dump();
    EXPECT_EQ(menu["items"], c.left);
    // The engine still shows the menu.
    EXPECT_EQ(menu["handled"], false);
  }
  close_and_check(driver);
}

// The engine carries out its own browser keys (find, print, reload); back and forward with Alt
// and the arrows are the window's, through the history, whatever the page's own keys.
TEST_F(ProgramWithDouble, GoesBackAndForwardWithAltAndTheArrows) {
  test::DoubleDriver driver;
  start(driver);
  for (const char* page : {"http://app.localhost/seite-a", "http://app.localhost/seite-b"}) {
    const json navigated = driver.request({{"op", "navigate"}, {"uri", page}});
    ASSERT_EQ(navigated["cancelled"], false) << navigated.dump();
    const json completed = driver.request(
        {{"op", "complete_navigation"}, {"navigation_id", navigated["navigation_id"]}});
    ASSERT_EQ(completed["ok"], true) << completed.dump();
  }
  auto press = [&](UINT key, json modifiers, const char* kind = "key_down") {
    return driver.request({{"op", "accelerator_key"},
                           {"virtual_key", key},
                           {"modifiers", std::move(modifiers)},
                           {"kind", kind}});
  };
  auto moves = [&] { return driver.state()["web_views"][0]["history_moves"]; };

  // The engine's own keys, and keys that are nobody's, pass on untouched.
  struct Passed {
    UINT key;
    json modifiers;
    const char* kind;
  };
  const Passed passed[] = {
      {'F', {"ctrl"}, "key_down"},          {VK_F3, json::array(), "key_down"},
      {'R', {"ctrl"}, "key_down"},          {VK_F5, {"shift"}, "key_down"},
      {'P', {"ctrl"}, "key_down"},          {'A', {"ctrl"}, "key_down"},
      {VK_LEFT, json::array(), "key_down"}, {VK_LEFT, {"ctrl", "alt"}, "system_key_down"},
      {VK_LEFT, {"alt"}, "system_key_up"},
  };
  for (const auto& key : passed) {
    SCOPED_TRACE(std::to_string(key.key) + " " + key.modifiers.dump() + " " + key.kind);
    const json answer = press(key.key, key.modifiers, key.kind);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(answer["handlers"], 1);
    EXPECT_EQ(answer["handled"], false);
  }
  EXPECT_EQ(moves(), json::array());

  EXPECT_EQ(press(VK_LEFT, {"alt"}, "system_key_down")["handled"], true);
  EXPECT_EQ(driver.state()["web_views"][0]["source"], "http://app.localhost/seite-a");
  // Nothing further back: the key is still the window's, and nothing moves.
  EXPECT_EQ(press(VK_LEFT, {"alt"}, "system_key_down")["handled"], true);
  EXPECT_EQ(press(VK_RIGHT, {"alt"}, "system_key_down")["handled"], true);
  EXPECT_EQ(moves(), json::array({"back", "forward"}));
  EXPECT_EQ(driver.state()["web_views"][0]["source"], "http://app.localhost/seite-b");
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
