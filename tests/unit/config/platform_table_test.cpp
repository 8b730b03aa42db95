/*
 * Checks the addresses and the message channel that are derived from two text forms of a web
 * engine, in which {} stands for a scheme or a channel name. The first test feeds in the forms of
 * both engines, so both results are checked on whichever system runs it. The second reads the
 * program's own table, whose expected values depend on the platform compiled for.
 */
#include "config/platform_table.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

struct EngineForms {
  const char* engine;
  std::string_view origin_form;
  std::string_view message_channel_form;
  const char* local_origin;
  const char* ipc_origin;
  const char* convert_file_src_form;
  const char* native_channel;
};

// Each engine's forms as the two backends answer them, and the addresses they make.
constexpr EngineForms kEngines[] = {
    {"WebKitGTK", "{}://localhost", "window.webkit.messageHandlers.{}.postMessage",
     "app://localhost", "ipc://localhost", "{}://localhost/",
     "window.webkit.messageHandlers.ipc.postMessage"},
    {"WebView2", "http://{}.localhost", "window.chrome.webview.postMessage", "http://app.localhost",
     "http://ipc.localhost", "http://{}.localhost/", "window.chrome.webview.postMessage"},
};

TEST(PlatformTableTest, AddressesAndChannelFollowTheEngineForms) {
  for (const auto& forms : kEngines) {
    SCOPED_TRACE(forms.engine);
    const PlatformTable table = platform_table_for(forms.origin_form, forms.message_channel_form);
    EXPECT_EQ(table.local_scheme, "app");
    EXPECT_EQ(table.ipc_scheme, "ipc");
    EXPECT_EQ(table.local_origin, forms.local_origin);
    EXPECT_EQ(table.ipc_origin, forms.ipc_origin);
    // This form keeps its {} unfilled and gains a closing slash.
    EXPECT_EQ(table.convert_file_src_form, forms.convert_file_src_form);
    EXPECT_EQ(table.native_channel, forms.native_channel);
    EXPECT_EQ(table.native_channel_name, "ipc");
  }
}

TEST(PlatformTableTest, TheProgramsTableIsTheLinkedEnginesAndTheSystems) {
  const PlatformTable& table = platform_table();
#ifdef _WIN32
  EXPECT_EQ(table.local_origin, "http://app.localhost");
  EXPECT_EQ(table.path_separator, "\\");
  EXPECT_EQ(table.path_delimiter, ";");
  EXPECT_EQ(table.updater_target, "windows");
  EXPECT_EQ(table.file_names, FileNameRules::windows);
#else
  EXPECT_EQ(table.local_origin, "app://localhost");
  EXPECT_EQ(table.path_separator, "/");
  EXPECT_EQ(table.path_delimiter, ":");
  EXPECT_EQ(table.updater_target, "linux");
  EXPECT_EQ(table.file_names, FileNameRules::posix);
#endif
}

}  // namespace
}  // namespace kelvo
