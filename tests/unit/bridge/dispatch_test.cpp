/*
 * Sends hand-built calls through a dispatcher and checks which are answered, which are refused
 * with a text and which reach the fake window. The fixture joins real window and app modules to a
 * permission table built for one hub origin; each test changes the caller, command, arguments, key
 * or headers of an otherwise valid call. Routing shows in the error texts, effects on the window
 * in its recorded calls, and wrong-key handling in the captured error stream and in the lifetime
 * of the answer callbacks.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "bridge/command_module.h"
#include "config/platform_table.h"
#include "fake_window.h"

namespace kelvo {
namespace {

// Twenty characters long, which is the number of asterisks the wrong-key line has to show.
constexpr const char* kKey = "rightkey0123456789ab";
// The table is built for this exact origin: the cases below refuse the same host over http or on
// port 444, while a path and query behind it make no difference.
constexpr const char* kHub = "https://hub.example.de";

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    auto config = std::make_shared<ShellConfig>();
    config->product_name = "Kelvo Hub";
    config->version_text = "0.2.11";
    config->identifier = "de.kelvo.hub";
    WindowConfig entry;
    entry.label = "main";
    entry.title = "Kelvo Hub";
    config->windows.push_back(entry);
    dispatcher.add_module("window", window_module(config));
    dispatcher.add_module("app", app_module(config));
    // Registered without any command, so that a call can get past the plugin lookup and fail at
    // the command: local "plugin:window-state|filename" gives "Command filename not found",
    // whereas the unregistered event plugin gives "plugin event not found".
    dispatcher.add_module("window-state", CommandModule{});
  }

  // By default a call from the local page with the right key, so a test that changes one field
  // sees the effect of that field alone.
  InvokeCall call(std::string command,
                  std::string caller = std::string(platform_table().local_origin),
                  nlohmann::json args = nlohmann::json::object()) {
    InvokeCall c;
    c.command = std::move(command);
    c.callback = 1;
    c.error = 2;
    c.caller_url = std::move(caller);
    c.body = std::move(args);
    c.invoke_key = kKey;
    c.webview_label = "main";
    return c;
  }

  // The answer, or nothing when the call was not answered.
  std::optional<InvokeAnswer> run(InvokeCall c) {
    std::optional<InvokeAnswer> answer;
    int answers = 0;
    // The callback captures locals by reference, so this helper suits only calls whose answer
    // comes before dispatch returns. A callback kept for longer and then run would write to
    // variables that are gone.
    dispatcher.dispatch(std::move(c), [&](InvokeAnswer a) {
      ++answers;
      answer = std::move(a);
    });
    EXPECT_LE(answers, 1);
    return answer;
  }

  // Folds each outcome into one string for comparison. The two bracketed texts match no expected
  // error, so a missing answer or an unexpected success shows up as a readable mismatch.
  std::string error_of(InvokeCall c) {
    auto answer = run(std::move(c));
    if (!answer) return "<no answer>";
    if (answer->ok) return "<ok>";
    return std::get<nlohmann::json>(answer->value).get<std::string>();
  }

  // Window and stream are declared before the dispatcher because it uses both: members are
  // destroyed in reverse order, so the dispatcher goes first.
  std::shared_ptr<test::FakeWindow> window = std::make_shared<test::FakeWindow>("main");
  std::ostringstream errors;
  Dispatcher dispatcher{kKey,
                        std::make_shared<const PermissionTable>(*PermissionTable::build(kHub)),
                        [this](const std::string& label) -> std::shared_ptr<Window> {
                          // A null window for other labels is what leads to the "window not found"
                          // answer.
                          return label == "main" ? window : nullptr;
                        },
                        errors};
};

TEST_F(DispatchTest, WrongInvokeKeyIsNeverAnsweredAndWritesTheLine) {
  InvokeCall c = call("plugin:window|minimize");
  c.invoke_key = "wrong";
  bool destroyed = false;
  struct Watch {
    bool* flag;
    ~Watch() { *flag = true; }
  };
  auto watch = std::make_shared<Watch>(&destroyed);
  int answers = 0;
  dispatcher.dispatch(c, [&answers, watch](InvokeAnswer) { ++answers; });
  // Drops the test's own reference. From here only the callback kept by the dispatcher holds the
  // Watch, so its destructor tells exactly when that callback is let go.
  watch.reset();
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(window->calls().empty());
  // The process's key is not given away; its length is.
  EXPECT_EQ(errors.str(),
            "__SHELL_INVOKE_KEY__ expected ******************** but received wrong\n");
  // Held until the page goes away, then dropped without an answer.
  EXPECT_FALSE(destroyed);
  dispatcher.release_held("other");
  EXPECT_FALSE(destroyed);
  dispatcher.release_held("main");
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(answers, 0);
}

// A page can make wrong-key calls without end: what is held and what is written stays bounded.
TEST_F(DispatchTest, EndlessWrongKeyCallsHoldAndWriteBoundedAmounts) {
  // The clock moves only when the test moves it, so however long the loop takes, all its calls
  // fall into one instant and only the burst is written.
  auto now = std::chrono::steady_clock::time_point{};
  std::ostringstream lines;
  Dispatcher rationed{kKey, std::make_shared<const PermissionTable>(*PermissionTable::build(kHub)),
                      [this](const std::string&) -> std::shared_ptr<Window> { return window; },
                      lines, [&now] { return now; }};
  auto alive = std::make_shared<int>(0);
  // Counts the callbacks still in existence: each one owns a Watch, and the loop's own reference
  // ends with its iteration, so what remains is what the dispatcher holds.
  struct Watch {
    std::shared_ptr<int> count;
    explicit Watch(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    ~Watch() { --*count; }
  };
  int answers = 0;
  InvokeCall c = call("plugin:window|minimize");
  // The line break lies far behind the 64 characters that are shown, so the forged second line
  // does not get into the log.
  c.invoke_key = std::string(5000, 'x') + "\n__SHELL_INVOKE_KEY__ forged";
  for (int i = 0; i < 20000; ++i) {
    auto watch = std::make_shared<Watch>(alive);
    rationed.dispatch(c, [&answers, watch](InvokeAnswer) { ++answers; });
  }
  // Callbacks beyond the limit have been destroyed by now, and without being called, as the final
  // count of answers confirms.
  EXPECT_EQ(Dispatcher::kHeldLimit, static_cast<std::size_t>(*alive));
  // The other web view's calls are held apart.
  c.webview_label = "other";
  rationed.dispatch(
      c, [&answers, watch = std::make_shared<Watch>(alive)](InvokeAnswer) { ++answers; });
  EXPECT_EQ(Dispatcher::kHeldLimit + 1, static_cast<std::size_t>(*alive));

  const std::string shown = std::string(64, 'x') + "...";
  const std::string line =
      "__SHELL_INVOKE_KEY__ expected ******************** but received " + shown + "\n";
  std::string expected;
  for (int i = 0; i < WrongKeyLog::kBurst; ++i) expected += line;
  EXPECT_EQ(expected, lines.str());

  // Later, one more line, after the count of those left out.
  now += std::chrono::seconds(3);
  // By now 20001 calls were made, 20000 from "main" and one from "other". Ten were written as the
  // burst, which leaves the 19991 named in the summary; this call then gets a line of its own.
  rationed.dispatch(c, [](InvokeAnswer) {});
  EXPECT_EQ(
      expected + "__SHELL_INVOKE_KEY__ 19991 more calls with a wrong key were not logged\n" + line,
      lines.str());
  EXPECT_EQ(std::string::npos, lines.str().find(kKey));

  rationed.release_held("main");
  rationed.release_held("other");
  EXPECT_EQ(0, *alive);
  EXPECT_EQ(0, answers);
}

TEST_F(DispatchTest, RefusalsAndRoutingTexts) {
  struct Case {
    std::string command;
    std::string caller;
    std::string expected;
  };
  const std::string local(platform_table().local_origin);
  // Permission comes before lookup: a command that does not exist gives the hub the ACL text, and
  // only callers past the table learn that something is not found. The local page is held to the
  // table too, as the updater case shows.
  const Case cases[] = {
      {"plugin:window|is_visible", kHub, "Command plugin:window|is_visible not allowed by ACL"},
      {"plugin:event|listen", kHub, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:window-state|save_window_state", kHub,
       "Command plugin:window-state|save_window_state not allowed by ACL"},
      {"plugin:window|nonexistent", kHub, "Command plugin:window|nonexistent not allowed by ACL"},
      {"hello", kHub, "Command hello not allowed by ACL"},
      {"plugin:window|minimize", "http://hub.example.de",
       "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:window|minimize", "https://hub.example.de:444",
       "Command plugin:window|minimize not allowed by ACL"},
      {"plugin:window", local, "Command plugin:window not allowed by ACL"},
      {"hello", local, "Command hello not found"},
      {"plugin:event|listen", local, "plugin event not found"},
      {"plugin:app|register_listener", local, "Command register_listener not found"},
      {"plugin:window-state|filename", local, "Command filename not found"},
      {"plugin:updater|check", local, "Command plugin:updater|check not allowed by ACL"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(call(c.command, c.caller)), c.expected) << c.command;
  // The refused minimize cases must not have touched the window either.
  EXPECT_TRUE(window->calls().empty());
}

TEST_F(DispatchTest, HubPageRunsTheTitleBarCommands) {
  for (const char* command :
       {"minimize", "toggle_maximize", "start_dragging", "internal_toggle_maximize", "close"}) {
    auto answer = run(call(std::string("plugin:window|") + command, kHub, {{"label", "main"}}));
    ASSERT_TRUE(answer && answer->ok) << command;
    EXPECT_EQ(std::get<nlohmann::json>(answer->value), nullptr);
  }
  // Five commands give five window calls in order; internal_toggle_maximize ends in the same call
  // as toggle_maximize.
  EXPECT_EQ(window->calls(),
            (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging",
                                      "toggle_maximize", "close"}));
  auto maximized = run(call("plugin:window|is_maximized", std::string(kHub) + "/x?y=1"));
  ASSERT_TRUE(maximized && maximized->ok);
  EXPECT_EQ(std::get<nlohmann::json>(maximized->value), false);
}

TEST_F(DispatchTest, ArgumentsAndGetters) {
  // A label of the wrong type fails while the arguments are read; a well-formed label without a
  // window fails later, at the lookup.
  EXPECT_EQ(error_of(call("plugin:window|minimize", kHub, {{"label", 3}})),
            "invalid args `label` for command `minimize`: invalid type: integer `3`, expected a "
            "string");
  EXPECT_EQ(error_of(call("plugin:window|minimize", kHub, {{"label", "gone"}})),
            "window not found");
  auto size = run(call("plugin:window|inner_size"));
  ASSERT_TRUE(size && size->ok);
  EXPECT_EQ(std::get<nlohmann::json>(size->value),
            nlohmann::json({{"width", 1500}, {"height", 950}}));
  auto name = run(call("plugin:app|name"));
  ASSERT_TRUE(name && name->ok);
  EXPECT_EQ(std::get<nlohmann::json>(name->value), "Kelvo Hub");
  auto version = run(call("plugin:app|shell_version"));
  EXPECT_EQ(std::get<nlohmann::json>(version->value), "0.2.11");
}

TEST_F(DispatchTest, ChannelFetchSkipsTheTableAndTakesTheValueOnce) {
  std::uint32_t id = dispatcher.channel_cache().put(nlohmann::json::array({1, 2, 3}));
  // This caller is neither local nor the hub, yet gets as far as the header check, so the fetch is
  // not subject to the table.
  InvokeCall fetch = call("plugin:__SHELL_CHANNEL__|fetch", "https://other.example");
  EXPECT_EQ(error_of(fetch), "missing channel id header");
  fetch.headers = {{"Shell-Channel-Id", "x1"}};
  EXPECT_EQ(error_of(fetch), "missing channel id header");
  // Lower case on purpose: the header name has to match in any case. The id before it, "x1", was
  // no number and counted as missing.
  fetch.headers = {{"shell-channel-id", std::to_string(id)}};
  auto answer = run(fetch);
  ASSERT_TRUE(answer && answer->ok);
  EXPECT_EQ(std::get<nlohmann::json>(answer->value), nlohmann::json::array({1, 2, 3}));
  // The first fetch removed the value, so the same id finds nothing.
  EXPECT_EQ(error_of(fetch), "data not found");
}

TEST(CallerAddress, LocalOrRemote) {
  struct Case {
    const char* address;
    bool local;
  };
  // The local origin, and "<served scheme>.localhost" under its scheme; the other system's local
  // addresses are remote here, and so is whatever a local program serves on another port.
#ifdef _WIN32
  const Case cases[] = {
      {"http://app.localhost", true},       {"http://app.localhost/?fehler", true},
      {"http://ipc.localhost", true},       {"http://app.localhost/x", true},
      {"http://other.localhost", false},    {"https://app.localhost", false},
      {"http://localhost", false},          {"app://localhost", false},
      {"ipc://localhost", false},           {"https://localhost:47443", false},
      {"https://hub.example.de", false},    {"not a url", false},
      {"http://app.localhost:8080", false}, {"http://ipc.localhost:47443", false},
      {"http://app.localhost:80", true},
  };
#else
  const Case cases[] = {
      {"app://localhost", true},         {"app://localhost/?fehler", true},
      {"app://ipc.localhost", true},     {"app://app.localhost/x", true},
      {"app://other.localhost", false},  {"http://app.localhost", false},
      {"ipc://localhost", false},        {"https://localhost:47443", false},
      {"https://hub.example.de", false}, {"not a url", false},
      {"app://localhost:8080", false},   {"app://ipc.localhost:1", false},
  };
#endif
  for (const auto& c : cases)
    EXPECT_EQ(classify_caller(c.address).is_local(), c.local) << c.address;
}

}  // namespace
}  // namespace kelvo
