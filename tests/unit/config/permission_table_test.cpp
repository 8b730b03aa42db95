/*
 * These tests build a permission table from the hub's address and ask it whether a command may run
 * for a given window label and caller. A caller is either the local page or a remote page with a
 * parsed address, and an empty answer means refusal. Most tests go through the fixture, which
 * reduces the answer to yes or no. The last two build their own tables, one from an address with a
 * port and one from hand-written allow and deny grants.
 */
#include "config/permission_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr const char* kHub = "https://hub.example.de";

class PermissionTableTest : public ::testing::Test {
 protected:
  PermissionTable table = *PermissionTable::build(kHub);

  static Caller remote(const std::string& url) { return Caller::remote(*Url::parse(url)); }
  // The label fills both label arguments, so the fixture's tests do not cover a call where the two
  // differ.
  bool allows(const std::string& command, const Caller& caller, const std::string& label = "main") {
    return table.allowed_grants(command, label, label, caller).has_value();
  }
};

TEST_F(PermissionTableTest, HoldsNinetyNineCommandsOfWhichSixServeTheHub) {
  EXPECT_EQ(table.allowed().size(), 99u);
  int with_remote = 0;
  // Counts grants, not commands: a command with two remote grants would add two here.
  for (const auto& [command, grants] : table.allowed())
    for (const auto& grant : grants)
      if (grant.remote_pattern) ++with_remote;
  EXPECT_EQ(with_remote, 6);
  EXPECT_TRUE(table.allowed().count("plugin:app|shell_version"));
}

TEST_F(PermissionTableTest, HubPageGetsExactlyTheSixWindowCommands) {
  const Caller hub = remote("https://hub.example.de");
  for (const char* command :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
        "plugin:window|is_maximized"}) {
    EXPECT_TRUE(allows(command, hub)) << command;
  }
  // The last two names are each only half of a full key, so a match on a part of the name would
  // show up here.
  for (const char* command :
       {"plugin:window|is_visible", "plugin:event|listen", "plugin:window-state|save_window_state",
        "plugin:window|no_such", "plugin:updater|check", "minimize", "plugin:window"}) {
    EXPECT_FALSE(allows(command, hub)) << command;
  }
}

TEST_F(PermissionTableTest, HubPageAtAnyPathOrQueryPasses) {
  // 443 is the default port of https, so the third address has the same origin as the hub.
  for (const char* url : {"https://hub.example.de/", "https://hub.example.de/a/b/c?x=1#frag",
                          "https://hub.example.de:443/start"}) {
    EXPECT_TRUE(allows("plugin:window|minimize", remote(url))) << url;
  }
}

TEST_F(PermissionTableTest, OtherHostsSchemesAndPortsAreRefusedEverything) {
  // The fourth address starts with the hub's whole address, so a bare prefix comparison would let
  // it in.
  for (const char* url :
       {"https://evil.example.de", "http://hub.example.de", "https://hub.example.de:8443",
        "https://hub.example.de.evil.de", "app://localhost"}) {
    for (const auto& [command, grants] : table.allowed())
      EXPECT_FALSE(allows(command, remote(url))) << url << " " << command;
  }
}

TEST_F(PermissionTableTest, LocalPageGetsAllNinetyNine) {
  for (const auto& [command, grants] : table.allowed())
    EXPECT_TRUE(allows(command, Caller::local())) << command;
  // Being local is not enough: a name without an entry in the table is refused as well.
  EXPECT_FALSE(allows("plugin:updater|check", Caller::local()));
  EXPECT_FALSE(allows("plugin:window", Caller::local()));
}

TEST_F(PermissionTableTest, OnlyWindowMainIsServed) {
  // "mainx" and "Main" require a whole, case-sensitive match of the label.
  for (const char* label : {"second", "mainx", "Main", ""}) {
    EXPECT_FALSE(allows("plugin:window|minimize", Caller::local(), label)) << label;
    EXPECT_FALSE(allows("plugin:window|minimize", remote("https://hub.example.de"), label));
  }
}

TEST(PermissionTableBuild, GrantsCarryTheHubsPortAndAnUnparsablePatternFails) {
  auto table = PermissionTable::build("https://localhost:47443");
  ASSERT_TRUE(table.ok());
  auto hub = Caller::remote(*Url::parse("https://localhost:47443/x"));
  auto other_port = Caller::remote(*Url::parse("https://localhost/x"));
  EXPECT_TRUE(table->allowed_grants("plugin:window|close", "main", "main", hub));
  EXPECT_FALSE(table->allowed_grants("plugin:window|close", "main", "main", other_port));
  // Ports end at 65535, so this address cannot be parsed and build() reports failure instead of
  // giving a table.
  EXPECT_FALSE(PermissionTable::build("https://hub:99999").ok());
}

TEST(PermissionTableDenied, ADeniedCommandIsRefusedForTheMatchingContextOnly) {
  GrantTable allowed;
  allowed["plugin:window|close"].push_back(Grant{std::nullopt, {"main"}, {}});
  allowed["plugin:window|close"].push_back(
      Grant{*UrlPattern::parse("https://hub.example.de/*"), {"main"}, {}});
  GrantTable denied;
  // Window labels play no part in a denial.
  denied["plugin:window|close"].push_back(Grant{std::nullopt, {"other"}, {}});
  PermissionTable table(std::move(allowed), std::move(denied));
  // The denial has no remote pattern and so hits the local caller, although an allowing grant for
  // "main" exists. The remote caller below keeps its own grant.
  EXPECT_FALSE(table.allowed_grants("plugin:window|close", "main", "main", Caller::local()));
  EXPECT_TRUE(table.allowed_grants("plugin:window|close", "main", "main",
                                   Caller::remote(*Url::parse("https://hub.example.de/"))));
}

}  // namespace
}  // namespace kelvo
