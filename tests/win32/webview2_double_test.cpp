// The WebView2 contract double, proven with the host program: the host builds its web view from
// the program's own pieces, the test drives the double from outside the host's process and reads
// back what the host did. Every run ends with the double's report: no object left alive, no
// contract broken, every event on the UI thread and none from inside a call into the engine.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/base64.h"
#include "download_places.h"
#include "test_process.h"
#include "webview2_double_driver.h"
#include "window_finder.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::filesystem::path host_program() {
  return test::program_folder() / L"kelvo_webview2_host.exe";
}

// The response body as text.
std::string body_of(const json& response) {
  // The texts in brackets stand in for a body, so a failed comparison shows which step went wrong
  // instead of throwing on a null response.
  if (response.is_null()) return "(no response)";
  auto bytes = base64_decode(response["body_base64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : "(bad base64)";
}

// Returns the value of the first pair whose name matches exactly, upper and lower case included,
// or null when there is none, which then fails a comparison with a string.
json header(const json& response, const std::string& name) {
  for (const auto& pair : response["headers"])
    if (pair[0] == name) return pair[1];
  return nullptr;
}

// The host reports what it saw by running scripts in its page, and the double records them. A test
// therefore looks for the full script text, such as "completed(1,true,0)"; a part of it does not
// match.
bool has_script(const json& state, const std::string& script) {
  for (const auto& executed : state["web_views"][0]["scripts_executed"])
    if (executed == script) return true;
  return false;
}

// Starts one host for each test and leaves it with its first page requested but still loading. A
// test drives it through driver_ and normally ends with close_and_check(), which is where leaks,
// broken contract rules and events on the wrong thread come to light.
class HostWithDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = folder_.path() / L"host.log";
    // start() must come before connect(), which accepts only a greeting that carries the started
    // program's process id.
    ASSERT_TRUE(driver_.start(host_program(), arguments_, {{L"KELVO_HOST_LOG", log_.wstring()}}));
    ASSERT_TRUE(driver_.connect());
    // The host is up once its first page's document came through WebResourceRequested.
    const auto ready = driver_.wait_for([](const json& state) {
      return !state["web_views"].empty() && !state["web_views"][0]["navigations"].empty() &&
             !state["web_views"][0]["navigations"][0]["document_response"].is_null();
    });
    // On a timeout the state is fetched once more for the message, so the output shows how far the
    // host got.
    ASSERT_TRUE(ready) << driver_.state().dump(1);
  }

  // Each call sends a new state request and returns a copy, so two calls in one test may show
  // different moments.
  json web_view() { return driver_.state()["web_views"][0]; }

  // Closes the host through its page and checks the double's verdict and the host's log.
  void close_and_check() {
    ASSERT_EQ(driver_.request({{"op", "post_message"},
                               {"source", "http://app.localhost/"},
                               {"string", "close"}})["ok"],
              true);
    // The report is written as the program ends, so the exit has to be awaited before report()
    // reads it.
    const auto status = driver_.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0u);
    const auto report = driver_.report();
    // An empty object means that no interface has a living instance, and the empty array below
    // that no violation was noted.
    EXPECT_EQ(report["alive"], json::object()) << report.dump();
    EXPECT_EQ(report["violations"], json::array()) << report.dump();
    const auto events = test::read_lines(log_);
    // Without a minimum, an empty log would pass the loop below without checking a single event.
    EXPECT_GE(events.size(), 4u);
    for (const auto& line : events)
      EXPECT_NE(line.find(" ui=1 reentrant=0"), std::string::npos) << line;
  }

  // Members are destroyed in reverse order, so driver_ ends a host that is still running before
  // the folder with its log goes away.
  test::TempFolder folder_;
  std::filesystem::path log_;
  // A derived fixture fills this in its constructor, which GoogleTest runs before SetUp() passes
  // it to start().
  std::vector<std::string> arguments_;
  test::DoubleDriver driver_;
};

TEST_F(HostWithDouble, RecordsTheWebViewTheHostBuilt) {
  const auto state = driver_.state();
  const auto& environment = state["environment"];
  EXPECT_EQ(environment["options_given"], true);
  EXPECT_EQ(environment["additional_browser_arguments"],
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  EXPECT_EQ(environment["language"], "de-DE");
  EXPECT_NE(environment["user_data_folder"].get<std::string>().find("kelvo-webview2-host"),
            std::string::npos);

  // Refers into the snapshot taken at the top, so the checks below see one moment. Later changes
  // need a new state, which the wait_for() calls fetch.
  const auto& view = state["web_views"][0];
  // Searches the whole desktop by class and title, so it counts on no other host window being open
  // at the same time.
  HWND window = FindWindowW(L"KelvoHubWindow", L"Kelvo Hub Host");
  ASSERT_NE(window, nullptr);
  // A window handle is valid across processes, so the number the double recorded in the host can
  // be compared with the one found here.
  EXPECT_EQ(view["parent_window"], reinterpret_cast<std::uintptr_t>(window));
  EXPECT_EQ(view["bounds"], json::array({0, 0, 1500, 950}));
  EXPECT_EQ(view["visible"], true);
  EXPECT_EQ(view["default_background_color"], json::array({255, 0x3B, 0x4A, 0x2E}));
  EXPECT_EQ(view["settings"]["UserAgent"], "KelvoHubHost/1");
  EXPECT_EQ(view["settings"]["AreDevToolsEnabled"], false);
  EXPECT_EQ(view["settings"]["IsZoomControlEnabled"], false);
  EXPECT_EQ(view["settings"]["IsWebMessageEnabled"], true);
  ASSERT_EQ(view["scripts_added"].size(), 1u);
  EXPECT_EQ(view["scripts_added"][0]["script"], "window.hostScript = 1;");
  // JSON arrays compare in order, so this also fixes the order in which the host added its
  // filters.
  EXPECT_EQ(view["filters"], json::parse(R"([{"uri":"http://app.localhost/*","context":"ALL"},
                                             {"uri":"http://ipc.localhost/*","context":"ALL"}])"));
  // The count has to be exactly 1: 0 would be a missing handler, 2 one that is registered twice.
  for (const char* event : {"NavigationStarting", "NavigationCompleted", "WebMessageReceived",
                            "WebResourceRequested", "NewWindowRequested"})
    EXPECT_EQ(view["handlers"][event], 1) << event;

  // The first page: asked for by the host, its document answered by the host's handler.
  const auto& first = view["navigations"][0];
  EXPECT_EQ(first["uri"], "http://app.localhost/");
  EXPECT_EQ(first["by"], "program");
  // The document has been answered, but the navigation stays pending until a test sends
  // complete_navigation.
  EXPECT_EQ(first["state"], "pending");
  EXPECT_EQ(first["document_response"]["status"], 200);
  // The host answers with the method, the address, the X-Test header and the body, joined by
  // spaces. Header and body are empty here, which leaves the two spaces at the end.
  EXPECT_EQ(body_of(first["document_response"]), "GET http://app.localhost/  ");
  EXPECT_EQ(view["resources"][0]["context"], "DOCUMENT");

  // The web view follows the window.
  SetWindowPos(window, nullptr, 0, 0, 1200, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(driver_.wait_for([](const json& s) {
    return s["web_views"][0]["bounds"] == json::array({0, 0, 1200, 700});
  }));
  // Changes only the position. One move may be notified more than once, hence at least 1 and not
  // exactly 1.
  SetWindowPos(window, nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(driver_.wait_for(
      [](const json& s) { return s["web_views"][0]["parent_moves"].get<int>() >= 1; }));
  close_and_check();
}

// Navigations are numbered from 1 in the order they start, refused ones included, while the
// recorded array counts from 0: number 3 is navigations[2]. The host's script reads
// completed(number, success, error status).
TEST_F(HostWithDouble, NavigationsCompleteFailOrAreCancelled) {
  auto done = driver_.request({{"op", "complete_navigation"}});
  ASSERT_EQ(done["ok"], true) << done.dump();
  EXPECT_EQ(done["navigation_id"], 1);
  EXPECT_TRUE(driver_.wait_for([](const json& s) { return has_script(s, "completed(1,true,0)"); }));
  EXPECT_EQ(web_view()["source"], "http://app.localhost/");

  // A page's navigation that the host refuses ends as cancelled.
  auto refused = driver_.request({{"op", "navigate"}, {"uri", "https://blocked.example/x"}});
  EXPECT_EQ(refused["cancelled"], true);
  EXPECT_TRUE(
      driver_.wait_for([](const json& s) { return has_script(s, "completed(2,false,14)"); }));

  // An allowed one waits for the test, and may fail.
  auto allowed = driver_.request({{"op", "navigate"}, {"uri", "https://hub.example/"}});
  EXPECT_EQ(allowed["cancelled"], false);
  // The refused navigation keeps its place in the array at index 1, so the allowed one is at index
  // 2.
  EXPECT_EQ(web_view()["navigations"][2]["state"], "pending");
  EXPECT_EQ(
      driver_.request(
          {{"op", "complete_navigation"}, {"success", false}, {"web_error_status", 12}})["ok"],
      true);
  EXPECT_TRUE(
      driver_.wait_for([](const json& s) { return has_script(s, "completed(3,false,12)"); }));
  EXPECT_EQ(web_view()["navigations"][2]["state"], "failed");
  // Nothing is pending any more.
  EXPECT_EQ(driver_.request({{"op", "complete_navigation"}})["ok"], false);

  // A new navigation ends the one still loading.
  driver_.request({{"op", "navigate"}, {"uri", "https://hub.example/a"}});
  driver_.request({{"op", "navigate"}, {"uri", "https://hub.example/b"}});
  EXPECT_TRUE(
      driver_.wait_for([](const json& s) { return has_script(s, "completed(4,false,14)"); }));
  EXPECT_EQ(web_view()["navigations"][3]["state"], "superseded");
  close_and_check();
}

TEST_F(HostWithDouble, MessagesCarryTheirSourceAndWaitForTheChannel) {
  // The text contains quotation marks to show that they arrive intact; the host escapes them again
  // when it builds its echo script.
  auto posted = driver_.request({{"op", "post_message"},
                                 {"source", "https://hub.example/seite"},
                                 {"string", "hallo \"du\""}});
  EXPECT_EQ(posted["delivered"], true);
  EXPECT_TRUE(driver_.wait_for([](const json& s) {
    return has_script(s, R"(echo("https://hub.example/seite","hallo \"du\""))");
  }));
  // A message that is no string reaches the host as its JSON.
  driver_.request(
      {{"op", "post_message"}, {"source", "http://app.localhost/"}, {"json", "{\"a\":1}"}});
  EXPECT_TRUE(driver_.wait_for(
      [](const json& s) { return has_script(s, R"(echo("http://app.localhost/","{\"a\":1}"))"); }));
  close_and_check();
}

TEST_F(HostWithDouble, ResourceRequestsAreAnsweredAtOnceOrThroughTheDeferral) {
  // The answer repeats method, address, header and decoded body, so the single comparison of the
  // body further down proves that all four reached the host. The address must keep its %3A and %7C
  // undecoded.
  auto at_once = driver_.request({{"op", "resource_request"},
                                  {"uri", "http://ipc.localhost/plugin%3Awindow%7Cminimize"},
                                  {"method", "POST"},
                                  {"headers", json::array({json::array({"X-Test", "eins"})})},
                                  {"body_base64", "eyJsYWJlbCI6Im1haW4ifQ=="},
                                  {"context", "FETCH"}});
  ASSERT_EQ(at_once["intercepted"], true) << at_once.dump();
  EXPECT_EQ(at_once["deferred"], false);
  EXPECT_EQ(at_once["response"]["status"], 200);
  EXPECT_EQ(at_once["response"]["reason"], "OK");
  EXPECT_EQ(header(at_once["response"], "Content-Type"), "text/plain");
  EXPECT_EQ(header(at_once["response"], "X-Answer"), "host");
  EXPECT_EQ(body_of(at_once["response"]),
            "POST http://ipc.localhost/plugin%3Awindow%7Cminimize eins {\"label\":\"main\"}");

  // The host answers this address through a deferral, yet the request returns only with the
  // finished response, so no polling is needed. Status 202 tells it from the immediate answers
  // with 200.
  auto later = driver_.request({{"op", "resource_request"}, {"uri", "http://app.localhost/later"}});
  ASSERT_EQ(later["answered"], true) << later.dump();
  EXPECT_EQ(later["deferred"], true);
  EXPECT_EQ(later["response"]["status"], 202);

  // Requests no filter takes never reach the host.
  auto foreign = driver_.request({{"op", "resource_request"}, {"uri", "https://hub.example/x"}});
  EXPECT_EQ(foreign["intercepted"], false);
  close_and_check();
}

TEST_F(HostWithDouble, NewWindowsOpenAsPopupsUnlessHandled) {
  // The host leaves this address alone, so the double opens a popup. The one ending in "handled"
  // is taken by the host, and then no popup may appear.
  auto popup = driver_.request({{"op", "new_window"}, {"uri", "https://hub.example/neu"}});
  EXPECT_EQ(popup["popup_opened"], true);
  auto handled = driver_.request({{"op", "new_window"}, {"uri", "https://hub.example/handled"}});
  EXPECT_EQ(handled["handled"], true);
  EXPECT_EQ(handled["popup_opened"], false);
  close_and_check();
}

// A download the host leaves alone goes where the engine chose: the download folder, under a
// numbered name when the file is there, and nothing of one that breaks off.
TEST_F(HostWithDouble, DownloadsTheHostLeavesAloneGoWhereTheEngineChose) {
  // Has to exist before the download is requested, because the expected paths lie in this folder.
  test::DownloadFolder downloads;
  ASSERT_TRUE(downloads.ok());
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the double looks for a free name.
  std::ofstream(downloads.path() / "liste.csv", std::ios::binary) << "alt";

  const json saved = driver_.request({{"op", "download"},
                                      {"uri", "https://hub.example/liste"},
                                      {"suggested_name", "liste.csv"},
                                      {"content", "neu"}});
  ASSERT_EQ(saved["ok"], true) << saved.dump();
  EXPECT_EQ(saved["handled"], false);
  EXPECT_EQ(saved["state"], "completed");
  // The suggested path keeps the plain name even though that file exists. Only the path written to
  // gets the number: "liste.csv" is taken, so "liste (1).csv" is used.
  EXPECT_EQ(std::filesystem::path(saved["suggested_path"].get<std::string>()),
            downloads.path() / "liste.csv");
  EXPECT_EQ(std::filesystem::path(saved["written"].get<std::string>()),
            downloads.path() / "liste (1).csv");
  // Reading both files shows that the old one was not overwritten and that the new content went to
  // the numbered one.
  EXPECT_EQ(test::read_file(downloads.path() / "liste.csv"), "alt");
  EXPECT_EQ(test::read_file(downloads.path() / "liste (1).csv"), "neu");

  const json broken = driver_.request({{"op", "download"},
                                       {"uri", "https://hub.example/archiv"},
                                       {"suggested_name", "archiv.zip"},
                                       {"content", "PK"},
                                       {"fails", true}});
  // Although content was supplied, the interrupted download must leave no file under its final
  // name.
  EXPECT_EQ(broken["state"], "interrupted") << broken.dump();
  EXPECT_EQ(broken["written"], "");
  EXPECT_FALSE(std::filesystem::exists(downloads.path() / "archiv.zip"));
  close_and_check();
}

// Counts exact matches, for the cases where has_script() would not notice a missing second run or
// an unwanted repeat.
std::size_t count_scripts(const json& state, const std::string& script) {
  std::size_t count = 0;
  for (const auto& executed : state["web_views"][0]["scripts_executed"])
    count += executed == script ? 1 : 0;
  return count;
}

// The host's DevTools commands go to it as its page's messages.
json host_command(test::DoubleDriver& driver, const std::string& command) {
  return driver.request(
      {{"op", "post_message"}, {"source", "http://app.localhost/"}, {"string", command}});
}

// Every call is recorded and answered later, from the queue: "{}", or the answer the test set
// for its method for as long as it stays set, or a protocol error.
TEST_F(HostWithDouble, DevToolsMethodsAreRecordedAndAnsweredLater) {
  host_command(driver_, R"(devtools-call Fetch.enable {"patterns":[{"urlPattern":"*"}]})");
  // The answer comes from the queue after the call has returned, so it has to be polled for. No
  // answer was set for this method, hence the "{}".
  EXPECT_TRUE(driver_.wait_for([](const json& s) {
    return has_script(s, R"(devtools_answer("Fetch.enable",0x00000000,"{}"))");
  }));

  ASSERT_EQ(driver_.request({{"op", "devtools_answer"},
                             {"method", "Fetch.getResponseBody"},
                             {"result", {{"body", "JVBERi0x"}, {"base64Encoded", true}}}})["ok"],
            true);
  // nlohmann::json keeps object keys sorted, so base64Encoded comes before body although the test
  // set them the other way round.
  const std::string body =
      R"(devtools_answer("Fetch.getResponseBody",0x00000000,"{\"base64Encoded\":true,\"body\":\"JVBERi0x\"}"))";
  host_command(driver_, R"(devtools-call Fetch.getResponseBody {"requestId":"1"})");
  host_command(driver_, R"(devtools-call Fetch.getResponseBody {"requestId":"2"})");
  // Both calls must get the answer that was set once. Waiting for the first match alone would not
  // show that it stays set.
  EXPECT_TRUE(driver_.wait_for([&](const json& s) { return count_scripts(s, body) == 2; }));

  // The text given as error comes back as the message of a JSON error object with code -32000,
  // together with a failing HRESULT instead of 0.
  driver_.request({{"op", "devtools_answer"},
                   {"method", "Fetch.failRequest"},
                   {"error", "Invalid InterceptionId."}});
  host_command(driver_,
               R"(devtools-call Fetch.failRequest {"requestId":"3","errorReason":"Aborted"})");
  EXPECT_TRUE(driver_.wait_for([](const json& s) {
    return has_script(
        s,
        R"(devtools_answer("Fetch.failRequest",0x80004005,"{\"code\":-32000,\"message\":\"Invalid InterceptionId.\"}"))");
  }));

  // Parameters that are no JSON object are refused at once, and nothing is recorded.
  host_command(driver_, "devtools-call Runtime.evaluate [1]");
  // Read once without polling, because the refusal is the return value of the call itself and not
  // a queued answer.
  EXPECT_TRUE(has_script(driver_.state(), R"(devtools_refused("Runtime.evaluate",0x80070057))"));

  // Compares the whole list in call order. The repeated method appears twice, and the refused
  // Runtime.evaluate must not appear.
  EXPECT_EQ(web_view()["devtools_calls"], json::parse(R"([
    {"method": "Fetch.enable", "params": {"patterns": [{"urlPattern": "*"}]}},
    {"method": "Fetch.getResponseBody", "params": {"requestId": "1"}},
    {"method": "Fetch.getResponseBody", "params": {"requestId": "2"}},
    {"method": "Fetch.failRequest", "params": {"requestId": "3", "errorReason": "Aborted"}}])"));
  close_and_check();
}

// An event reaches the handlers of its name, with its parameters, and not a handler removed;
// the handlers still registered are let go when the web view closes.
TEST_F(HostWithDouble, DevToolsEventsReachTheirReceiversHandlersUntilRemoved) {
  host_command(driver_, "devtools-listen Fetch.requestPaused");
  host_command(driver_, "devtools-listen Network.loadingFinished");
  // The double keeps a number of handlers for each event name, here one for each of the two names.
  EXPECT_EQ(web_view()["devtools_events"],
            json({{"Fetch.requestPaused", 1}, {"Network.loadingFinished", 1}}));

  const json paused = {{"requestId", "interception-1"}, {"responseStatusCode", 200}};
  const std::string seen =
      R"(devtools_event("Fetch.requestPaused","{\"requestId\":\"interception-1\",\"responseStatusCode\":200}"))";
  auto raised = driver_.request(
      {{"op", "devtools_event"}, {"name", "Fetch.requestPaused"}, {"params", paused}});
  // The answer gives the number of handlers the event reached, and their scripts are already
  // recorded when it arrives, so the next line needs no polling.
  EXPECT_EQ(raised["handlers"], 1) << raised.dump();
  EXPECT_EQ(count_scripts(driver_.state(), seen), 1u);
  // An event nobody listens to is no error; it reaches 0 handlers.
  EXPECT_EQ(
      driver_.request({{"op", "devtools_event"}, {"name", "Page.loadEventFired"}})["handlers"], 0);

  host_command(driver_, "devtools-forget Fetch.requestPaused");
  // The name stays in the list with a count of 0 after its only handler is removed.
  EXPECT_EQ(web_view()["devtools_events"]["Fetch.requestPaused"], 0);
  raised = driver_.request(
      {{"op", "devtools_event"}, {"name", "Fetch.requestPaused"}, {"params", paused}});
  EXPECT_EQ(raised["handlers"], 0);
  // Still 1 from the first event: the second one, raised after the removal, must not have run the
  // script again.
  EXPECT_EQ(count_scripts(driver_.state(), seen), 1u);
  EXPECT_EQ(
      driver_.request({{"op", "devtools_event"}, {"name", "Network.loadingFinished"}})["handlers"],
      1);
  // An event raised without parameters reaches the handler as an empty object. This handler is
  // never removed, so close_and_check() also shows that closing the web view releases it.
  EXPECT_TRUE(has_script(driver_.state(), R"(devtools_event("Network.loadingFinished","{}"))"));
  close_and_check();
}

class HostThatLeaks : public HostWithDouble {
 protected:
  // Set in the constructor because SetUp() of the base class starts the host with these arguments.
  HostThatLeaks() { arguments_ = {"--leak"}; }
};

// Shows that the report can fail: without this test, an empty "alive" in the others would prove
// little. close_and_check() can't be used here, since it expects nothing to be left.
TEST_F(HostThatLeaks, ReportNamesTheObjectsLeftAlive) {
  driver_.request(
      {{"op", "post_message"}, {"source", "http://app.localhost/"}, {"string", "close"}});
  ASSERT_TRUE(driver_.wait_exit());
  const auto alive = driver_.report()["alive"];
  EXPECT_EQ(alive["ICoreWebView2Controller"], 1) << alive.dump();
  EXPECT_EQ(alive["ICoreWebView2"], 1) << alive.dump();
}

class HostOffThread : public HostWithDouble {
 protected:
  HostOffThread() { arguments_ = {"--off-thread"}; }
};

// The host still starts normally, so SetUp() passes; only the one call from the wrong thread is
// turned away. The violation can be read while the host runs and must be in the final report as
// well.
TEST_F(HostOffThread, CallsOffTheUiThreadAreRefusedAndReported) {
  const auto violations = driver_.state()["violations"];
  ASSERT_EQ(violations.size(), 1u) << violations.dump();
  EXPECT_EQ(violations[0], "Navigate called off the UI thread");
  for (const auto& navigation : web_view()["navigations"])
    EXPECT_NE(navigation["uri"], "https://off-thread.example/");
  driver_.request(
      {{"op", "post_message"}, {"source", "http://app.localhost/"}, {"string", "close"}});
  ASSERT_TRUE(driver_.wait_exit());
  // Comparing with the earlier list also shows that closing added no further violation.
  EXPECT_EQ(driver_.report()["violations"], violations);
}

// The dialog for a missing runtime, found and read from outside the host, then OK pressed.
void expect_runtime_missing_dialog(test::DoubleDriver& driver) {
  // #32770 is the window class Windows gives to its standard dialogs, so title and OK button are
  // needed to narrow the search.
  HWND dialog = test::wait_for_window(L"#32770", L"Error", IDOK);
  ASSERT_NE(dialog, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(dialog, &owner);
  // Makes sure the dialog belongs to the host started here and not to some other program with an
  // "Error" box.
  EXPECT_EQ(owner, driver.process_id());
  bool has_text = false;
  // Which child holds the message is left open; it is enough that one of them contains the word.
  for (HWND child : test::children_of(dialog))
    has_text = has_text || test::text_of(child).find(L"WebView2-Runtime") != std::wstring::npos;
  EXPECT_TRUE(has_text);
  // Posted and not sent, so the test does not wait inside the other process while its dialog
  // closes. The host then has to end by itself with status 3.
  PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
  const auto status = driver.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 3u);
  EXPECT_EQ(FindWindowW(L"KelvoHubWindow", L"Kelvo Hub Host"), nullptr);
}

// The loader is present but is told through the environment that no runtime is installed.
// connect() is not called, as the test needs only the dialog and the exit status.
TEST(MissingRuntime, TheLoaderFindingNoRuntimeShowsTheDialog) {
  test::DoubleDriver driver;
  ASSERT_TRUE(driver.start(host_program(), {}, {{L"KELVO_WEBVIEW2_DOUBLE_RUNTIME", L"missing"}}));
  expect_runtime_missing_dialog(driver);
}

// Copies the program alone into an empty folder, so the loader library is missing and not just the
// runtime. Both cases must end in the same dialog and status.
TEST(MissingRuntime, NoLoaderBesideTheProgramShowsTheDialog) {
  test::TempFolder folder;
  const auto alone = folder.path() / L"kelvo_webview2_host.exe";
  ASSERT_TRUE(std::filesystem::copy_file(host_program(), alone));
  // Guards the premise: with a loader in the folder the test would no longer cover this case.
  ASSERT_FALSE(std::filesystem::exists(folder.path() / L"WebView2Loader.dll"));
  // Declared after the folder and so destroyed first, which ends a program still running from the
  // copied file before the folder is destroyed.
  test::DoubleDriver driver;
  ASSERT_TRUE(driver.start(alone));
  expect_runtime_missing_dialog(driver);
}

}  // namespace
}  // namespace kelvo
