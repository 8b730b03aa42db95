#include "window/hub_preconnect.h"

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace kelvo {

Result<InitScript> hub_preconnect_script(std::string_view loading_page_url,
                                         std::string_view hub_url) {
  auto hub = Url::parse(hub_url);
  if (!hub.ok()) return hub.error();
  const std::string origin = hub->origin().serialize();
  if (origin == "null") return Error("the hub address has no origin: " + std::string(hub_url));
  // Strings go in as JSON literals, which are JavaScript literals too.
  const std::string page = nlohmann::json(std::string(loading_page_url)).dump();
  const std::string target = nlohmann::json(origin).dump();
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
