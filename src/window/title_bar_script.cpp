#include "window/title_bar_script.h"

#include "config/platform_table.h"

namespace kelvo {

// Stored as UTF-8; the page's own error URL is the platform's local error page.
const std::string TITLE_BAR_SCRIPT = std::string(R"js((() => {
  const setzen = () => {
    if (window.top !== window) return;
    if (location.protocol === 'chrome-error:') { location.replace(')js") +
                                     std::string(kPlatform.error_page_url) + R"js('); return; }
    if (document.querySelector('.titelleiste') || !document.body) return;
    const f = (c) => window.__SHELL_INTERNALS__?.invoke('plugin:window|' + c, { label: 'main' }).catch(() => {});
    const l = document.createElement('div');
    l.className = 'titelleiste';
    l.style.cssText = 'position:fixed;top:0;left:0;right:0;height:32px;display:flex;justify-content:flex-end;background:#3B4A2E;z-index:2147483647;user-select:none';
    for (const [c, t] of [['minimize', '–'], ['toggle_maximize', '□'], ['close', '✕']]) {
      const b = document.createElement('button');
      b.textContent = t; b.title = c;
      b.style.cssText = 'width:46px;border:0;background:none;color:#EDE6D2;font:14px Segoe UI,sans-serif;cursor:default';
      b.onclick = () => f(c);
      l.appendChild(b);
    }
    l.onmousedown = (e) => { if (e.button === 0 && e.target === l) f(e.detail === 2 ? 'toggle_maximize' : 'start_dragging'); };
    document.body.appendChild(l);
  };
  addEventListener('load', () => setTimeout(setzen, 2000));
})();)js";

}  // namespace kelvo
