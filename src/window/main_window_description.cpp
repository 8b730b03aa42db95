#include "window/main_window_description.h"

#include "config/platform_table.h"
#include "url/url.h"
#include "window/title_bar_script.h"
#include "window/user_agent.h"

namespace kelvo {

std::string local_page_url(std::string_view page) {
  if (auto absolute = Url::parse(page); absolute.ok()) return absolute->href();
  std::string base = std::string(kPlatform.local_origin) + "/";
  auto base_url = Url::parse(base);
  if (!base_url.ok()) return base;
  auto resolved = Url::parse(page, &*base_url);
  return resolved.ok() ? resolved->href() : base;
}

Result<WindowSpec> main_window_spec(const ShellConfig& config) {
  if (config.windows.empty())
    return Error("Fenster main in der eingebauten Konfiguration (ShellConfig) nicht gefunden");
  const WindowConfig& entry = config.windows.front();

  WindowSpec spec;
  spec.label = entry.label;
  spec.title = entry.title;
  spec.url = local_page_url(entry.url);
  spec.width = entry.width;
  spec.height = entry.height;
  spec.min_width = entry.min_width;
  spec.min_height = entry.min_height;
  spec.max_width = entry.max_width;
  spec.max_height = entry.max_height;
  spec.x = entry.x;
  spec.y = entry.y;
  spec.center = entry.center;
  spec.decorations = entry.decorations;
  spec.shadow = entry.shadow;
  spec.resizable = entry.resizable;
  spec.visible = entry.visible;
  spec.focus = entry.focus && entry.focusable;
  spec.maximized = entry.maximized;
  spec.fullscreen = entry.fullscreen;
  spec.background = entry.background_color;
  if (config.window_icon.width > 0 && config.window_icon.height > 0) spec.icon = config.window_icon;

  // Set in code over whatever the entry says.
  spec.user_agent = shell_user_agent(config.package.version);
  spec.devtools = config.devtools_allowed;
  spec.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  spec.init_scripts.push_back({TITLE_BAR_SCRIPT, ScriptFrames::top_frame});
  return spec;
}

}  // namespace kelvo
