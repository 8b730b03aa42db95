/*
 * Turns the configuration's first window entry into the WindowSpec the main window is built from.
 * The title bar script is put together once, during static initialisation, from the title bar
 * constants, the button list and the error page's URL, so other static initialisers must not read
 * it. In the page it does nothing in a subframe, when a bar is already there or when the document
 * has no body, and its buttons send window commands through __SHELL_INTERNALS__.
 */
#include "window/main_window_description.h"

#include "config/platform_table.h"
#include "instance/main_window_class.h"
#include "url/url.h"
#include "window/error_page.h"
#include "window/title_bar.h"

namespace kelvo {

namespace {

// The bar's buttons as the script's list: [['minimize', '–'], ['toggle_maximize', '□'], …].
std::string button_list() {
  // Commands and labels go between single quotes unescaped, so neither may contain a quote or a
  // backslash.
  std::string list = "[";
  for (const TitleBarButton& button : kTitleBarButtons) {
    // A size of 1 means only the opening bracket is there, so the first button gets no comma
    // before it.
    if (list.size() > 1) list += ", ";
    list += "['" + std::string(button.command) + "', '" + std::string(button.label) + "']";
  }
  return list + "]";
}

}  // namespace

// Stored as UTF-8; the page's own error URL is the platform's local error page, and the bar's
// size and buttons are the ones the window answers for while a page dialog is open.
const std::string TITLE_BAR_SCRIPT =
    std::string(R"js((() => {
  const setzen = () => {
    if (window.top !== window) return;
    if (location.protocol === 'chrome-error:') { location.replace(')js") +
    error_page_url() + R"js('); return; }
    if (document.querySelector('.titelleiste') || !document.body) return;
    const f = (c) => window.__SHELL_INTERNALS__?.invoke('plugin:window|' + c, { label: 'main' }).catch(() => {});
    const l = document.createElement('div');
    l.className = 'titelleiste';
    l.style.cssText = 'position:fixed;top:0;left:0;right:0;height:)js" +
    std::to_string(kTitleBarHeight) +
    R"js(px;display:flex;justify-content:flex-end;background:#3B4A2E;z-index:2147483647;user-select:none';
    for (const [c, t] of )js" +
    button_list() + R"js() {
      const b = document.createElement('button');
      b.textContent = t; b.title = c;
      b.style.cssText = 'width:)js" +
    std::to_string(kTitleBarButtonWidth) +
    R"js(px;border:0;background:none;color:#EDE6D2;font:14px Segoe UI,sans-serif;cursor:default';
      b.onclick = () => f(c);
      l.appendChild(b);
    }
    l.onmousedown = (e) => { if (e.button === 0 && e.target === l) f(e.detail === 2 ? 'toggle_maximize' : 'start_dragging'); };
    document.body.appendChild(l);
  };
  addEventListener('load', () => setTimeout(setzen, 2000));
})();)js";

std::string shell_user_agent(const SemVer& version) {
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0 KelvoHub/" +
         version.to_string();
}

std::string local_page_url(std::string_view page) {
  // An address with a scheme is kept, in the parser's own form; "index.html" has none, does not
  // parse alone and is resolved below.
  if (auto absolute = Url::parse(page); absolute.ok()) return absolute->href();
  std::string base = std::string(platform_table().local_origin) + "/";
  auto base_url = Url::parse(base);
  // Both failures fall back to the bare origin, so the caller gets an address in every case.
  if (!base_url.ok()) return base;
  auto resolved = Url::parse(page, &*base_url);
  return resolved.ok() ? resolved->href() : base;
}

Result<WindowSpec> main_window_description(const ShellConfig& config) {
  // front() on an empty vector is undefined, so this check comes first; entries after the first
  // are not read.
  if (config.windows.empty())
    return Error("Fenster main in der eingebauten Konfiguration (ShellConfig) nicht gefunden");
  const WindowConfig& entry = config.windows.front();

  WindowSpec spec;
  spec.label = entry.label;
  spec.title = entry.title;
  spec.url = local_page_url(entry.url);
  spec.geometry = entry.geometry;
  spec.decorations = entry.decorations;
  spec.resizable = entry.resizable;
  spec.visible = entry.visible;
  spec.focus = entry.focus && entry.focusable;
  spec.maximized = entry.maximized;
  spec.fullscreen = entry.fullscreen;
  spec.background = entry.background_color;
  spec.window_class = kMainWindowClass;
  // An icon with a zero side leaves spec.icon unset.
  if (config.window_icon.width > 0 && config.window_icon.height > 0) spec.icon = config.window_icon;

  // Set in code over whatever the entry says.
  spec.user_agent = shell_user_agent(config.version);
  spec.devtools = config.devtools_allowed;
  spec.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  // The script looks up __SHELL_INTERNALS__ only when the bar is used, so the bridge's script may
  // be added after it.
  spec.init_scripts.push_back({TITLE_BAR_SCRIPT, ScriptFrames::top_frame});
  return spec;
}

}  // namespace kelvo
