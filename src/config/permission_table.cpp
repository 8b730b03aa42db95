/*
 * Builds the grants for page commands and decides whether a given caller may use one. Commands are
 * keyed as "plugin:module|command", and each key holds a list of grants. A grant fits when its
 * kind of caller matches, local or remote, and one of its patterns matches the window or web view
 * label. Deny entries are looked at first and override any grant. A command without an entry is
 * refused.
 */
#include "config/permission_table.h"

#include <array>
#include <utility>

#include "base/glob.h"
#include "config/shell_config.h"

namespace kelvo {
namespace {

// The views point at string literals, so they stay valid for the whole run.
struct LocalModule {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// Commands that only the program's own pages may call, one grant each.
const std::vector<LocalModule>& local_only_commands() {
  static const std::vector<LocalModule> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "shell_version", "version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window-state", {"filename", "restore_state", "save_window_state"}},
      {"window", {"activity_name",
                  "available_monitors",
                  "current_monitor",
                  "cursor_position",
                  "get_all_windows",
                  "inner_position",
                  "inner_size",
                  "is_always_on_top",
                  "is_closable",
                  "is_decorated",
                  "is_enabled",
                  "is_focused",
                  "is_fullscreen",
                  "is_maximizable",
                  "is_minimizable",
                  "is_minimized",
                  "is_resizable",
                  "is_visible",
                  "monitor_from_point",
                  "outer_position",
                  "outer_size",
                  "primary_monitor",
                  "scale_factor",
                  "scene_identifier",
                  "theme",
                  "title"}},
  };
  return table;
}

// Several local grants come from the overlapping default sets; their number decides nothing.
constexpr std::array<std::pair<std::string_view, int>, 6> kHubCommandLocalGrants = {{
    {"minimize", 2},
    {"toggle_maximize", 2},
    {"close", 2},
    {"start_dragging", 2},
    {"internal_toggle_maximize", 3},
    {"is_maximized", 3},
}};

// No remote pattern makes the grant local, and the main window's label is its only pattern, so it
// covers calls from web views in that window.
Grant local_grant() {
  return Grant{std::nullopt, {std::string(kMainWindowLabel)}, {}};
}

// The two kinds never overlap: a grant without a pattern serves local callers only, and one with a
// pattern serves remote callers only, even if the pattern would match a local page's address. The
// is_local test must come before the dereference, because remote_url is empty for a local caller.
bool context_matches(const Grant& grant, const Caller& caller) {
  if (!grant.remote_pattern) return caller.is_local();
  return !caller.is_local() && grant.remote_pattern->matches(*caller.remote_url);
}

// One match on either label is enough; the two lists are not combined. A grant with both lists
// empty matches nothing.
bool labels_match(const Grant& grant, std::string_view window, std::string_view webview) {
  for (const auto& pattern : grant.webviews)
    if (glob_match(pattern, webview)) return true;
  for (const auto& pattern : grant.windows)
    if (glob_match(pattern, window)) return true;
  return false;
}

}  // namespace

// Repeats the names of kHubCommandLocalGrants, which is what build reads. The two lists are not
// linked, so a change to one has to be made in the other as well.
const std::vector<std::string_view> kHubWindowCommands = {
    "minimize",       "toggle_maximize",          "close",
    "start_dragging", "internal_toggle_maximize", "is_maximized"};

Result<PermissionTable> PermissionTable::build(std::string_view hub_url) {
  GrantTable allowed;
  for (const auto& [module, commands] : local_only_commands())
    for (std::string_view command : commands)
      allowed["plugin:" + std::string(module) + "|" + std::string(command)].push_back(
          local_grant());

  const std::string pattern_text = std::string(hub_url) + "/*";
  for (const auto& [command, local_grants] : kHubCommandLocalGrants) {
    // Parsed anew for each command because the pattern is moved into that command's grant below. A
    // failure ends the build, so no partly filled table is returned.
    auto pattern = UrlPattern::parse(pattern_text);
    if (!pattern.ok())
      return Error("the hub's permission pattern " + pattern_text +
                   " does not parse: " + pattern.error().text());
    auto& grants = allowed["plugin:window|" + std::string(command)];
    // For "minimize" this adds two local grants, and the remote one below makes three. A remote
    // caller can match only the last.
    for (int i = 0; i < local_grants; ++i) grants.push_back(local_grant());
    grants.push_back(Grant{std::move(*pattern), {std::string(kMainWindowLabel)}, {}});
  }
  // The deny table is empty here, so deny entries exist only in tables made directly through the
  // constructor.
  return PermissionTable(std::move(allowed), GrantTable{});
}

// The returned pointers refer to grants inside this table, so they must not outlive it.
std::optional<std::vector<const Grant*>> PermissionTable::allowed_grants(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const Caller& caller) const {
  // A deny entry is matched by caller alone; its window and web view patterns are not consulted,
  // so it blocks the command in every window for that caller.
  if (auto denied = denied_.find(command); denied != denied_.end())
    for (const Grant& grant : denied->second)
      if (context_matches(grant, caller)) return std::nullopt;

  auto entry = allowed_.find(command);
  if (entry == allowed_.end()) return std::nullopt;
  std::vector<const Grant*> kept;
  for (const Grant& grant : entry->second)
    if (context_matches(grant, caller) && labels_match(grant, window_label, webview_label))
      kept.push_back(&grant);
  // An empty list is turned into a refusal, so a caller that gets a list can rely on it holding at
  // least one grant.
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace kelvo
