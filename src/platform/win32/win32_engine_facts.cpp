// WebView2 answers addresses of the program only over http (its resource-requested event), and
// has one message function for every page, whatever the channel is called.

#include "platform/engine_facts.h"

namespace kelvo {

EngineFacts engine_facts() {
  return {"http://{}.localhost", "window.chrome.webview.postMessage"};
}

}  // namespace kelvo
