// kelvo-hub.exe end to end under Wine with a real engine behind the WebView2 double: Debian's
// Chromium, headless, driven by webview2_double/chromium_adapter.py. The program runs as it would
// on Windows; the test looks at the page as its user would (the texts shown, screenshots) and
// reads back what the program answered.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "base/win32/wide_text.h"
#include "download_places.h"
#include "folders/folders.h"
#include "https_handler.h"
#include "https_test_server.h"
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
constexpr char kLoadingText[] = "Kelvo Hub startet …";
constexpr char kHubUnreachableText[] =
    "Der Hub ist gerade nicht erreichbar. Internet prüfen und noch einmal versuchen.";
const std::vector<int> kTitleBarColour = {0x3B, 0x4A, 0x2E};

bool starts_with(const json& text, const std::string& prefix) {
  return text.is_string() && text.get<std::string>().rfind(prefix, 0) == 0;
}

std::string hub_page(const std::string& text, const std::string& head = "") {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Hub</title>" + head +
         "</head><body style=\"margin:0;background:#FFFFFF\"><h1 style=\"margin:80px 20px\">" +
         text + "</h1></body></html>";
}

// The program and the double in a folder of their own, the double in its Chromium mode.
class ProgramInChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* file : {L"kelvo-hub.exe", L"WebView2Loader.dll"})
      std::filesystem::copy_file(test::program_folder() / file, folder_.path() / file);
    if (auto config = config_dir(kAppId)) {
      std::error_code ignored;
      std::filesystem::remove(*config / L".window-state.json", ignored);
    }
  }

  std::filesystem::path program() const { return folder_.path() / L"kelvo-hub.exe"; }

  void start(test::DoubleDriver& driver) {
    const std::string port = test::read_file(KELVO_CHROMIUM_ADAPTER_PORT_FILE);
    ASSERT_FALSE(port.empty());
    ASSERT_TRUE(driver.start(program(), {},
                             {{L"KELVO_WEBVIEW2_DOUBLE_CHROMIUM", L"127.0.0.1:" + to_wide(port)}}));
    ASSERT_TRUE(driver.connect());
  }

  // The browser behind the web view, asked by the test.
  static json page(test::DoubleDriver& driver, const json& request) {
    return driver.request({{"op", "page"}, {"request", request}});
  }

  // A script's value in the page shown now, or null.
  static json evaluate(test::DoubleDriver& driver, const std::string& script) {
    const json answer = page(driver, {{"op", "evaluate"}, {"script", script}});
    return answer.value("ok", false) ? json::parse(answer.value("result", "null")) : json();
  }

  // Waits until a page whose address starts with `url` has shown a text containing `text`.
  static bool wait_seen(test::DoubleDriver& driver, const std::string& url, const std::string& text,
                        std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& seen : page(driver, {{"op", "seen"}}).value("seen", json::array()))
        if (starts_with(seen.value("url", json()), url) && seen.contains("text") &&
            seen["text"].get<std::string>().find(text) != std::string::npos)
          return true;
      Sleep(100);
    }
    return false;
  }

  // Everything the pages' policies refused so far.
  static json violations(test::DoubleDriver& driver) {
    json found = json::array();
    for (const auto& seen : page(driver, {{"op", "seen"}}).value("seen", json::array()))
      if (seen.contains("violation")) found.push_back(seen);
    return found;
  }

  static bool wait_until(test::DoubleDriver& driver, const std::string& script,
                         std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (evaluate(driver, script) == true) return true;
      Sleep(100);
    }
    return false;
  }

  // Colours [r, g, b] at the points of a screenshot of the page at the controller's size, kept
  // in the build tree for a person to look at.
  static json screenshot(test::DoubleDriver& driver, const std::string& name, const json& points) {
    const json shot = page(driver, {{"op", "screenshot"},
                                    {"path", std::string(KELVO_SCREENSHOT_DIR) + "/" + name},
                                    {"points", points}});
    EXPECT_EQ(shot.value("ok", false), true) << shot.dump();
    return shot.value("pixels", json::array());
  }

  // A user's click at the middle of the element the selector finds.
  static bool click(test::DoubleDriver& driver, const std::string& selector) {
    const json where =
        evaluate(driver, "(() => { const r = document.querySelector(" + json(selector).dump() +
                             ").getBoundingClientRect(); return [r.x + r.width / "
                             "2, r.y + r.height / 2]; })()");
    if (!where.is_array()) return false;
    return page(driver, {{"op", "click"}, {"x", where[0]}, {"y", where[1]}}).value("ok", false);
  }

  // Starts the program against a hub that answers at once and waits for its page.
  void start_on_hub(test::DoubleDriver& driver, testing::HttpsTestServer& hub,
                    const std::string& text) {
    hub.respond("/programm/latest.json", 204, "");
    hub.respond("/api/version", 200, R"({"version":"1.0.0"})");
    start(driver);
    ASSERT_TRUE(wait_seen(driver, KELVO_HUB_URL, text)) << driver.state().dump(1);
  }

  // A bridge command from the page shown: {"ok": value} or {"error": text}.
  static json invoke(test::DoubleDriver& driver, const std::string& command) {
    return evaluate(driver, "window.__SHELL_INTERNALS__.invoke(" + json(command).dump() +
                                ", { label: 'main' }).then((v) => ({ ok: v }), (e) => ({ error: "
                                "String(e) }))");
  }

  // The bridge's invoke key, as the injected bridge script carries it.
  static std::string invoke_key(test::DoubleDriver& driver) {
    std::smatch key;
    const std::string bridge =
        driver.state()["web_views"][0]["scripts_added"][0]["script"].get<std::string>();
    if (!std::regex_search(bridge, key, std::regex("const invokeKey = (\"[^\"]+\");"))) return {};
    return json::parse(key[1].str()).get<std::string>();
  }

  static json resources_to(const json& state, const std::string& prefix) {
    json found = json::array();
    for (const auto& resource : state["web_views"][0]["resources"])
      if (starts_with(resource["uri"], prefix)) found.push_back(resource);
    return found;
  }

  void close_and_check(test::DoubleDriver& driver) {
    HWND window = test::visible_window_of(driver.process_id(), kWindowClass);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    const auto status = driver.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0u);
    const auto report = driver.report();
    EXPECT_EQ(report["alive"], json::object()) << report.dump();
    EXPECT_EQ(report["violations"], json::array()) << report.dump();
  }

  test::TempFolder folder_;
};

// The whole start as a user sees it: the loading page under its policy with its own script, the
// update check, the probe failing and its text, the retry button, then the hub with the title
// bar drawn over it.
TEST_F(ProgramInChromium, StartsThroughTheLoadingPageToTheHubWithItsTitleBar) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/programm/latest.json", 204, "");
  hub.respond("/api/version", 503, "{}");
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  test::DoubleDriver driver;
  start(driver);

  ASSERT_TRUE(wait_seen(driver, "http://app.localhost/", kLoadingText)) << driver.state().dump(1);
  // The probe fails: the loading page's own function shows the text, so its script ran.
  ASSERT_TRUE(wait_seen(driver, "http://app.localhost/", kHubUnreachableText, 60s));
  EXPECT_EQ(evaluate(driver, "document.body.classList.contains('fehler')"), true);
  EXPECT_EQ(evaluate(driver, "getComputedStyle(document.querySelector('.titelleiste')).display"),
            "flex");
  screenshot(driver, "loading-page-unreachable.png", json::array());

  hub.respond("/api/version", 200, R"({"version":"1.0.0"})");
  ASSERT_TRUE(click(driver, "#nochmal"));
  ASSERT_TRUE(wait_seen(driver, KELVO_HUB_URL, "Hub-Startseite", 30s)) << driver.state().dump(1);
  EXPECT_EQ(violations(driver), json::array());

  // The title bar comes a moment after the hub's page has loaded.
  ASSERT_TRUE(wait_until(driver, "!!document.querySelector('.titelleiste')", 10s));
  const json state = driver.state()["web_views"][0];
  const int width = state["bounds"][2].get<int>() - state["bounds"][0].get<int>();
  ASSERT_GT(width, 300);
  json points = {{10, 2}, {10, 30}, {width / 2, 16}, {10, 33}, {10, 60}};
  // The buttons' row, where their labels are drawn.
  for (int x = width - 3 * 46; x < width; x += 2)
    for (int y = 8; y < 24; y += 2) points.push_back({x, y});
  const json pixels = screenshot(driver, "hub-with-title-bar.png", points);
  ASSERT_EQ(pixels.size(), points.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pixels[i], kTitleBarColour) << points[i];
  EXPECT_EQ(pixels[3], json({255, 255, 255}));
  EXPECT_EQ(pixels[4], json({255, 255, 255}));
  int label_pixels = 0;
  for (std::size_t i = 5; i < pixels.size(); ++i)
    if (pixels[i] != json(kTitleBarColour)) ++label_pixels;
  EXPECT_GT(label_pixels, 10) << "the buttons' labels are not drawn";

  // The engine also asks for the hub's icon, as a browser does.
  std::vector<std::string> asked;
  for (const auto& request : hub.requests())
    if (asked.empty() || asked.back() != request.method + " " + request.path)
      asked.push_back(request.method + " " + request.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"GET /programm/latest.json", "GET /api/version",
                                             "GET /", "GET /favicon.ico"}));
  // The probe and the engine go out with the program's user agent.
  for (const auto& request : hub.requests()) {
    if (request.path != "/programm/latest.json") {
      EXPECT_NE(request.header("User-Agent").find(" KelvoHub/"), std::string::npos)
          << request.path << ": " << request.header("User-Agent");
    }
  }

  close_and_check(driver);
}

// The renderer of the hub's page dies: the program loads the page again in the same window, the
// engine gives it a new renderer, and the page has its title bar again.
TEST_F(ProgramInChromium, ARendererThatDiesBringsTheHubPageBack) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Startseite");
  ASSERT_TRUE(wait_until(driver, "!!document.querySelector('.titelleiste')", 10s));
  const auto page_loads = [&] {
    std::size_t count = 0;
    for (const auto& request : hub.requests()) count += request.path == "/" ? 1 : 0;
    return count;
  };
  const std::size_t before = page_loads();

  ASSERT_EQ(page(driver, {{"op", "crash"}})["ok"], true);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (page_loads() == before && std::chrono::steady_clock::now() < deadline) Sleep(100);
  ASSERT_EQ(page_loads(), before + 1) << driver.state()["web_views"][0]["navigations"].dump(1);
  EXPECT_TRUE(wait_until(driver,
                         "document.body.textContent.includes('Hub-Startseite') && "
                         "!!document.querySelector('.titelleiste')",
                         15s));
  close_and_check(driver);
}

// A second start while the hub is shown hands over and ends: the first window comes forward out
// of the minimised state and its page stays as it was, not loaded again.
TEST_F(ProgramInChromium, ASecondStartHandsOverAndTheHubPageStays) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Startseite");
  ASSERT_TRUE(evaluate(driver, "window.__unveraendert = true; true") == true);
  HWND window = test::visible_window_of(driver.process_id(), kWindowClass);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);

  const auto second = test::run_process(program(), {"--zweiter"}, {}, 30s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exit_code, 0u);
  for (int i = 0; i < 100 && IsIconic(window); ++i) Sleep(50);
  EXPECT_FALSE(IsIconic(window));
  // The same document: what it was given is still there.
  EXPECT_EQ(evaluate(driver, "window.__unveraendert === true"), true);
  close_and_check(driver);
}

// A page's dialogs are the program's own: a confirm waits for its user in the program's dialog,
// and the page gets the answer; a prompt gets the text typed there.
TEST_F(ProgramInChromium, APagesDialogWaitsForTheUserAndThePageGetsTheAnswer) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Startseite");
  const auto open_dialog = [&](const std::string& kind) -> json {
    for (int i = 0; i < 100; ++i) {
      const json state = driver.state();
      for (const auto& dialog : state["web_views"][0]["dialogs"])
        if (dialog["state"] == "open") return dialog;
      Sleep(100);
    }
    ADD_FAILURE() << "no " << kind << " opened: " << driver.state()["web_views"][0].dump(1);
    return json();
  };
  EXPECT_EQ(driver.state()["web_views"][0]["settings"]["AreDefaultScriptDialogsEnabled"], false);

  // Asked later, so that the script that opens it does not wait for the answer itself.
  ASSERT_EQ(evaluate(driver,
                     "setTimeout(() => { window.__antwort = confirm('Wirklich löschen?'); "
                     "}, 0); true"),
            true);
  const json confirm = open_dialog("confirm");
  EXPECT_EQ(confirm["kind"], 1);
  EXPECT_EQ(confirm["message"], "Wirklich löschen?");
  EXPECT_EQ(confirm["by"], "program");
  EXPECT_TRUE(starts_with(confirm["uri"], KELVO_HUB_URL)) << confirm.dump();
  HWND dialog = test::wait_for_shown_window(kPageDialogClassName, L"Meldung der Seite", 10s);
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(test::control_with_text(dialog, L"Wirklich löschen?"), nullptr);
  HWND ok = test::control_with_text(dialog, L"OK");
  ASSERT_NE(ok, nullptr);
  PostMessageW(ok, BM_CLICK, 0, 0);
  EXPECT_TRUE(wait_until(driver, "window.__antwort === true", 10s));

  ASSERT_EQ(evaluate(driver,
                     "setTimeout(() => { window.__name = prompt('Name?', 'Erika'); }, 0); "
                     "true"),
            true);
  const json prompt = open_dialog("prompt");
  EXPECT_EQ(prompt["kind"], 2);
  EXPECT_EQ(prompt["default_text"], "Erika");
  dialog = test::wait_for_shown_window(kPageDialogClassName, L"Meldung der Seite", 10s);
  ASSERT_NE(dialog, nullptr);
  HWND field = nullptr;
  for (HWND child : test::children_of(dialog))
    if (test::class_of(child) == L"Edit") field = child;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(test::text_of(field), L"Erika");
  SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Max"));
  PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(wait_until(driver, "window.__name === 'Max'", 10s));
  close_and_check(driver);
}

// Closing asks the hub's page: a form with unsaved changes guards its leaving (Chromium asks a
// page the user has touched), the program's question comes, "Bleiben" keeps the window and the
// same document, "Verlassen" closes it.
TEST_F(ProgramInChromium, ClosingWithUnsavedChangesAsksAndStayKeepsTheWindow) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200,
              hub_page("Hub-Formular",
                       "<script>addEventListener('beforeunload', (e) => { "
                       "e.preventDefault(); e.returnValue = ''; });</script>"),
              "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Formular");
  ASSERT_TRUE(click(driver, "h1"));
  ASSERT_TRUE(evaluate(driver, "window.__ungespeichert = true; true") == true);
  HWND window = test::visible_window_of(driver.process_id(), kWindowClass);
  ASSERT_NE(window, nullptr);

  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND question = test::wait_for_shown_window(L"#32770", L"Seite verlassen?", 20s);
  ASSERT_NE(question, nullptr) << driver.state()["web_views"][0]["dialogs"].dump(1);
  const json dialogs = driver.state()["web_views"][0]["dialogs"];
  ASSERT_EQ(dialogs.size(), 1u) << dialogs.dump(1);
  EXPECT_EQ(dialogs[0]["kind"], 3);
  EXPECT_EQ(dialogs[0]["by"], "program");
  HWND stay = test::control_with_text(question, L"Bleiben");
  ASSERT_NE(stay, nullptr);
  PostMessageW(stay, BM_CLICK, 0, 0);
  std::this_thread::sleep_for(6s);  // past the answer time
  ASSERT_TRUE(IsWindow(window)) << "staying closed the window";
  EXPECT_EQ(evaluate(driver, "window.__ungespeichert === true"), true);
  // The page's dialogs stay the program's own, as from the start.
  EXPECT_EQ(driver.state()["web_views"][0]["settings"]["AreDefaultScriptDialogsEnabled"], false);

  PostMessageW(window, WM_CLOSE, 0, 0);
  question = test::wait_for_shown_window(L"#32770", L"Seite verlassen?", 20s);
  ASSERT_NE(question, nullptr);
  HWND leave = test::control_with_text(question, L"Verlassen");
  ASSERT_NE(leave, nullptr);
  PostMessageW(leave, BM_CLICK, 0, 0);
  const auto status = driver.wait_exit(10s);
  ASSERT_TRUE(status) << "leaving kept the window";
  EXPECT_EQ(*status, 0u);
  const auto report = driver.report();
  EXPECT_EQ(report["alive"], json::object()) << report.dump();
  EXPECT_EQ(report["violations"], json::array()) << report.dump();
}

// A PDF the hub answers a link with (inline, so the engine would show it in its viewer without
// the title bar) is saved in the download folder under its name, a second one beside it, and each
// handed to the PDF viewer; the hub's page stays, with its title bar and what was typed into it.
TEST_F(ProgramInChromium, AHubPdfIsSavedAndHandedToTheViewerAndTheHubPageStays) {
  test::DownloadFolder downloads;
  ASSERT_TRUE(downloads.ok());
  test::StandInPdfViewer viewer;
  ASSERT_TRUE(viewer.ok());
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200,
              hub_page("Hub-Rechnungen <input id=\"notiz\"> "
                       "<a id=\"rechnung\" href=\"/rechnungen/rechnung-12.pdf\">Rechnung</a>"),
              "text/html");
  hub.respond("/rechnungen/rechnung-12.pdf", 200, "%PDF-1.4 Rechnung", "application/pdf");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Rechnungen");
  ASSERT_TRUE(wait_until(driver, "!!document.querySelector('.titelleiste')", 10s));
  evaluate(driver, "document.querySelector('#notiz').value = 'halb fertig'");

  ASSERT_TRUE(click(driver, "#rechnung"));
  const auto saved = downloads.path() / "rechnung-12.pdf";
  ASSERT_TRUE(test::wait_for_content(saved, 30s));
  EXPECT_EQ(test::read_file(saved), "%PDF-1.4 Rechnung");
  ASSERT_TRUE(test::wait_for_content(viewer.record(), 30s));
  const auto opened = test::read_lines(viewer.record());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(std::filesystem::path(to_wide(opened[1])), saved);

  ASSERT_TRUE(click(driver, "#rechnung"));
  const auto second = downloads.path() / "rechnung-12 (1).pdf";
  ASSERT_TRUE(test::wait_for_content(second, 30s));
  EXPECT_EQ(test::read_file(second), "%PDF-1.4 Rechnung");
  EXPECT_EQ(evaluate(driver, "location.pathname"), "/");
  EXPECT_EQ(evaluate(driver,
                     "document.querySelector('#notiz').value === 'halb fertig' && "
                     "!!document.querySelector('.titelleiste')"),
            true);
  close_and_check(driver);
}

// Downloads from a hub page stay the engine's own: an attachment and a link marked for download
// are saved where the engine chooses (the suggested name in its download folder, a second one of
// the same name beside the first), and the hub's page stays shown with its title bar.
TEST_F(ProgramInChromium, DownloadsFromAHubPageAreTheEnginesOwnAndTheHubStaysShown) {
  test::DownloadFolder downloads;
  ASSERT_TRUE(downloads.ok());
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200,
              hub_page("Hub-Belege <a id=\"anhang\" href=\"/belege/7\">Beleg</a> "
                       "<a id=\"liste\" href=\"/export/liste.csv\" download>Liste</a> "
                       "<a id=\"archiv\" href=\"/archiv/liste.csv\" download>Archiv</a>"),
              "text/html");
  hub.on("/belege/7", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"beleg-7.pdf\"");
    response.set_content("%PDF-1.4 Beleg", "application/pdf");
  });
  hub.respond("/export/liste.csv", 200, "a;b\n1\n", "text/csv");
  hub.respond("/archiv/liste.csv", 200, "a;b\n2\n", "text/csv");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Belege");
  ASSERT_TRUE(wait_until(driver, "!!document.querySelector('.titelleiste')", 10s));
  EXPECT_EQ(driver.state()["web_views"][0]["handlers"]["DownloadStarting"], 0);

  const auto downloads_seen = [&driver] { return driver.state()["web_views"][0]["downloads"]; };
  ASSERT_TRUE(click(driver, "#anhang"));
  const auto pdf = downloads.path() / "beleg-7.pdf";
  ASSERT_TRUE(test::wait_for_content(pdf, 30s)) << downloads_seen().dump(1);
  EXPECT_EQ(test::read_file(pdf), "%PDF-1.4 Beleg");

  ASSERT_TRUE(click(driver, "#liste"));
  const auto first = downloads.path() / "liste.csv";
  ASSERT_TRUE(test::wait_for_content(first, 30s)) << downloads_seen().dump(1);
  ASSERT_TRUE(click(driver, "#archiv"));
  const auto second = downloads.path() / "liste (1).csv";
  ASSERT_TRUE(test::wait_for_content(second, 30s)) << downloads_seen().dump(1);
  EXPECT_EQ(test::read_file(first), "a;b\n1\n");
  EXPECT_EQ(test::read_file(second), "a;b\n2\n");

  // The hub's page is still the one shown, with its title bar.
  EXPECT_EQ(evaluate(driver, "location.pathname"), "/");
  EXPECT_EQ(evaluate(driver,
                     "document.body.textContent.includes('Hub-Belege') && "
                     "!!document.querySelector('.titelleiste')"),
            true);
  const json recorded = downloads_seen();
  ASSERT_EQ(recorded.size(), 3u) << recorded.dump(1);
  for (const auto& download : recorded) {
    EXPECT_EQ(download["handled"], false);  // the engine's own download UI
    EXPECT_EQ(download["state"], "completed");
  }
  close_and_check(driver);
}

std::string header_of(const json& response, const std::string& name) {
  for (const auto& pair : response["headers"])
    if (pair[0] == name) return pair[1];
  return "<none>";
}

// The bridge from a hub page: through the fetch transport with its preflight, and where the
// page's policy forbids that connection, through the engine's messages. Either way the page
// reads the answer, and a command only the local pages may call is refused.
TEST_F(ProgramInChromium, AHubPageCallsTheBridgeByFetchOrByMessage) {
  struct Case {
    const char* name;
    const char* policy;  // the hub page's Content-Security-Policy, if any
    bool by_fetch;
  };
  for (const Case& c : {Case{"fetch", nullptr, true},
                        Case{"message", "default-src 'self'; script-src 'self'", false}}) {
    SCOPED_TRACE(c.name);
    testing::HttpsTestServer hub(KELVO_HUB_PORT);
    hub.on("/", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(hub_page("Hub-Startseite"), "text/html");
      if (c.policy) response.set_header("Content-Security-Policy", c.policy);
    });
    test::DoubleDriver driver;
    start_on_hub(driver, hub, "Hub-Startseite");
    HWND window = test::visible_window_of(driver.process_id(), kWindowClass);
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(invoke(driver, "plugin:window|is_maximized"), json({{"ok", false}}));
    EXPECT_EQ(invoke(driver, "plugin:window|minimize"), json({{"ok", nullptr}}));
    EXPECT_TRUE(driver.wait_for([&](const json&) { return IsIconic(window) != FALSE; }));
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(invoke(driver, "plugin:app|version"),
              json({{"error", "Command plugin:app|version not allowed by ACL"}}));

    const json state = driver.state();
    const json ipc = resources_to(state, "http://ipc.localhost/");
    const json& messages = state["web_views"][0]["messages"];
    if (c.by_fetch) {
      // Each call: the engine's preflight, then the POST, both answered by the program.
      ASSERT_EQ(ipc.size(), 6u) << ipc.dump(1);
      for (std::size_t i = 0; i < ipc.size(); i += 2) {
        EXPECT_EQ(ipc[i]["method"], "OPTIONS");
        EXPECT_EQ(ipc[i + 1]["method"], "POST");
        EXPECT_EQ(header_of(ipc[i + 1]["response"], "Access-Control-Allow-Origin"), "*");
      }
      EXPECT_EQ(header_of(ipc[1]["response"], "Shell-Response"), "ok");
      EXPECT_EQ(header_of(ipc[5]["response"], "Shell-Response"), "error");
      EXPECT_EQ(messages, json::array());
    } else {
      EXPECT_EQ(ipc, json::array());
      ASSERT_EQ(messages.size(), 3u) << messages.dump(1);
      for (const auto& message : messages) {
        EXPECT_EQ(message["source"], std::string(KELVO_HUB_URL) + "/");
        EXPECT_EQ(message["delivered"], true);
      }
      bool refused_connection = false;
      for (const auto& violation : violations(driver))
        refused_connection |= violation["violation"] == "connect-src";
      EXPECT_TRUE(refused_connection);
    }
    close_and_check(driver);
  }
}

// A frame of another origin inside a hub page is not the hub: its fetch to the bridge is refused
// even with the right key, and its messages do not reach the program.
TEST_F(ProgramInChromium, AFrameOfAnotherOriginIsRefused) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  hub.respond("/rahmen", 200, R"(<!doctype html><html><body><script>
const key = decodeURIComponent(location.hash.slice(1));
const envelope = { cmd: 'plugin:window|minimize', callback: 5, error: 6, payload: {},
                   __SHELL_INVOKE_KEY__: key };
if (window.chrome && window.chrome.webview) window.chrome.webview.postMessage(JSON.stringify(envelope));
fetch('http://ipc.localhost/plugin%3Awindow%7Cminimize', { method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Shell-Callback': '5', 'Shell-Error': '6',
                 'Shell-Invoke-Key': key } })
  .then((r) => r.text().then((t) => parent.postMessage({ shell: r.headers.get('Shell-Response'),
                                                        body: t }, '*')),
        (e) => parent.postMessage({ failed: String(e) }, '*'));
</script></body></html>)",
              "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Startseite");
  const std::string key = invoke_key(driver);
  ASSERT_FALSE(key.empty());
  HWND window = test::visible_window_of(driver.process_id(), kWindowClass);
  ASSERT_NE(window, nullptr);

  // The key goes in the frame's address, encoded as the page would.
  const std::string frame = "https://127.0.0.1:" + std::to_string(KELVO_HUB_PORT) + "/rahmen#";
  evaluate(driver,
           "addEventListener('message', (e) => { window.rahmen = e.data; }); "
           "const f = document.createElement('iframe'); f.src = " +
               json(frame).dump() + " + encodeURIComponent(" + json(key).dump() +
               "); document.body.appendChild(f); true");
  ASSERT_TRUE(wait_until(driver, "window.rahmen !== undefined", 20s));
  const json answer = evaluate(driver, "window.rahmen");
  EXPECT_EQ(answer["shell"], "error") << answer.dump();
  EXPECT_NE(answer.value("body", "").find("not allowed by ACL"), std::string::npos)
      << answer.dump();
  Sleep(500);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(driver.state()["web_views"][0]["messages"], json::array());
  close_and_check(driver);
}

// A hub page that fails to load: the engine's error page first, then, after 2 s, the local error
// page in its place (no history entry); its retry button starts the sequence again.
TEST_F(ProgramInChromium, AFailedHubLoadEndsOnTheLocalErrorPageAndRetries) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  // The hub answers the probe, but its page only ever sends the engine back to itself.
  hub.on("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/", 302);
  });
  test::DoubleDriver driver;
  hub.respond("/programm/latest.json", 204, "");
  hub.respond("/api/version", 200, R"({"version":"1.0.0"})");
  start(driver);

  const auto on_error_page = driver.wait_for(
      [](const json& state) {
        return !state["web_views"].empty() &&
               state["web_views"][0]["source"] == "chrome-error://chromewebdata/";
      },
      60s);
  ASSERT_TRUE(on_error_page) << driver.state().dump(1);
  const auto failed_at = std::chrono::steady_clock::now();
  const json history = evaluate(driver, "history.length");
  bool failed = false;
  for (const auto& navigation : (*on_error_page)["web_views"][0]["navigations"])
    failed |= starts_with(navigation["uri"], KELVO_HUB_URL) && navigation["state"] == "failed";
  EXPECT_TRUE(failed) << (*on_error_page)["web_views"][0]["navigations"].dump(1);

  ASSERT_TRUE(wait_seen(driver, "http://app.localhost/?fehler",
                        "Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen."));
  EXPECT_GE(std::chrono::steady_clock::now() - failed_at, 1500ms);
  EXPECT_EQ(evaluate(driver, "history.length"), history);
  EXPECT_EQ(evaluate(driver, "document.body.classList.contains('fehler')"), true);
  screenshot(driver, "local-error-page.png", json::array());

  // The hub is back: the retry button goes through the loading page to the hub.
  hub.respond("/", 200, hub_page("Hub-Startseite"), "text/html");
  ASSERT_TRUE(click(driver, "#nochmal"));
  EXPECT_TRUE(wait_seen(driver, KELVO_HUB_URL, "Hub-Startseite"));
  close_and_check(driver);
}

// Where a hub page's navigation leads: a redirect to a foreign site goes to the system's browser
// and the page stays; new windows open nowhere; a redirect into the local origin shows it.
TEST_F(ProgramInChromium, RedirectsAndNewWindowsFromAHubPage) {
  test::StandInBrowser browser;
  ASSERT_TRUE(browser.ok());
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 200,
              hub_page("Hub-Startseite", "<style>a{display:block;margin:200px 20px}</style>"),
              "text/html");
  hub.on("/weiter", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("https://fremd.example/ziel?a=1", 302);
  });
  hub.on("/lokal", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://app.localhost/?fehler", 302);
  });
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Hub-Startseite");
  const auto navigation_to = [&](const std::string& uri) {
    const json state = driver.state();
    for (const auto& navigation : state["web_views"][0]["navigations"])
      if (navigation["uri"] == uri) return navigation;
    return json();
  };

  evaluate(driver, "location.href = '/weiter'; true");
  ASSERT_TRUE(test::wait_for_content(browser.record(), 30s));
  const auto got = test::read_lines(browser.record());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "https://fremd.example/ziel?a=1");
  const json foreign = navigation_to("https://fremd.example/ziel?a=1");
  EXPECT_EQ(foreign["state"], "cancelled") << foreign.dump();
  EXPECT_EQ(foreign["redirects"], 1);
  std::filesystem::remove(browser.record());

  // New windows: by script and by a link meant for one, clicked.
  evaluate(driver,
           "window.open('https://fremd.example/neu'); "
           "const a = document.createElement('a'); a.id = 'neu'; a.textContent = 'Neu'; "
           "a.href = 'https://fremd.example/link'; a.target = '_blank'; "
           "document.body.appendChild(a); true");
  ASSERT_TRUE(click(driver, "#neu"));
  ASSERT_TRUE(driver.wait_for(
      [](const json& state) { return state["web_views"][0]["new_windows"].size() == 2; }));
  const json opened_windows = driver.state()["web_views"][0]["new_windows"];
  for (const auto& opened : opened_windows) {
    EXPECT_EQ(opened["handled"], true) << opened.dump();
    EXPECT_EQ(opened["popup_opened"], false) << opened.dump();
  }
  Sleep(500);
  EXPECT_EQ(page(driver, {{"op", "pages"}})["pages"],
            json::array({std::string(KELVO_HUB_URL) + "/"}));
  EXPECT_FALSE(std::filesystem::exists(browser.record()));
  // The page the user was on stays.
  EXPECT_EQ(evaluate(driver, "location.href"), std::string(KELVO_HUB_URL) + "/");

  // The local pages are always allowed, also at the end of a hub's redirect: the window shows
  // the local error page, and nothing goes to the system.
  evaluate(driver, "location.href = '/lokal'; true");
  EXPECT_TRUE(wait_seen(driver, "http://app.localhost/?fehler",
                        "Der Hub hat nicht geladen. Internet prüfen und noch einmal versuchen."));
  const json local = navigation_to("http://app.localhost/?fehler");
  EXPECT_EQ(local["state"], "succeeded") << local.dump();
  EXPECT_EQ(local["redirects"], 1);
  EXPECT_FALSE(std::filesystem::exists(browser.record()));
  close_and_check(driver);
}

// A hub that answers its page with an error status (a 503 maintenance page) has answered: its
// page stays, and the load watch does not put the local error page in its place.
TEST_F(ProgramInChromium, AHubPageWithAnErrorStatusIsTheHubsAnswer) {
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  hub.respond("/", 503, hub_page("Wartungsarbeiten"), "text/html");
  test::DoubleDriver driver;
  start_on_hub(driver, hub, "Wartungsarbeiten");
  // The load watch looks 20 s after the program asked for the hub.
  std::this_thread::sleep_for(21s);
  EXPECT_EQ(evaluate(driver, "location.href"), std::string(KELVO_HUB_URL) + "/");
  const json navigations = driver.state()["web_views"][0]["navigations"];
  for (const auto& navigation : navigations)
    EXPECT_FALSE(starts_with(navigation["uri"], "http://app.localhost/?fehler"))
        << navigation.dump();
  close_and_check(driver);
}

}  // namespace
}  // namespace kelvo
