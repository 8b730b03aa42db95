#include "window/hub_preconnect.h"

#include "base/json_string.h"
#include "url/url.h"

namespace kelvo {

Result<InitScript> hub_preconnect_script(std::string_view loading_page_url,
                                         std::string_view hub_url) {
  auto hub = Url::parse(hub_url);
  if (!hub.ok()) return hub.error();
  const std::string origin = hub->origin().serialize();
  if (origin == "null") return Error("the hub address has no origin: " + std::string(hub_url));
  // JSON string literals are JavaScript string literals too.
  const std::string page = encode_json_string(loading_page_url);
  const std::string target = encode_json_string(origin);
  // At document start the page has no element yet; the hint goes in as soon as it has one.
  std::string source = R"js((() => {
  if (location.href !== )js" +
                       page + R"js() return;
  const hint = () => {
    const link = document.createElement('link');
    link.rel = 'preconnect';
    link.href = )js" + target +
                       R"js(;
    (document.head || document.documentElement).appendChild(link);
  };
  if (document.documentElement) hint();
  else new MutationObserver((_, watch) => {
    if (!document.documentElement) return;
    watch.disconnect();
    hint();
  }).observe(document, { childList: true });
})();)js";
  return InitScript{std::move(source), ScriptFrames::top_frame};
}

}  // namespace kelvo
