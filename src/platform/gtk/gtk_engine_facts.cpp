// WebKitGTK serves a registered URI scheme under its own name and calls a script message
// handler's function after the name it was registered under.

#include "platform/engine_facts.h"

namespace kelvo {

EngineFacts engine_facts() {
  return {"{}://localhost", "window.webkit.messageHandlers.{}.postMessage"};
}

}  // namespace kelvo
