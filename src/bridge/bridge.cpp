#include "bridge/bridge.h"

#include <array>
#include <filesystem>

#include "base/secure_random.h"
#include "base/z85.h"
#include "bridge/bridge_script.h"
#include "bridge/request_checks.h"
#include "config/platform_table.h"

namespace kelvo {
namespace {

// 16 random bytes in Z85: 20 characters that proves a call comes from a document we prepared.
std::string make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  secure_random_bytes(bytes);
  // 16 is a multiple of 4, the one length rule z85_encode has, and 16 / 4 * 5 gives the 20
  // characters.
  auto key = z85_encode(bytes);
  return key.ok() ? *key : std::string();
}

}  // namespace

Result<std::shared_ptr<Bridge>> Bridge::create(std::shared_ptr<const ShellConfig> config,
                                               std::shared_ptr<WindowStateStore> window_state,
                                               WindowLookup windows, std::ostream& errors) {
  auto table = PermissionTable::build(config->hub_url);
  if (!table.ok()) return table.error();
  auto permissions = std::make_shared<const PermissionTable>(std::move(*table));
  // make_shared cannot reach the private constructor. A shared_ptr has to own the object before
  // weak_from_this gives a usable pointer.
  std::shared_ptr<Bridge> bridge(
      new Bridge(make_invoke_key(), std::move(permissions), std::move(windows), errors));
  Dispatcher& dispatcher = bridge->dispatcher_;
  dispatcher.add_module("window", window_module(config));
  dispatcher.add_module("app", app_module(config));
  dispatcher.add_module("window-state", window_state ? window_state_module(std::move(window_state))
                                                     : CommandModule{});
  dispatcher.add_module("path", path_module([] {
                          // The error_code overload reports a missing or unreadable working
                          // directory without throwing; "/" then stands in for it.
                          std::error_code failed;
                          auto here = std::filesystem::current_path(failed);
                          return failed ? std::string("/") : here.string();
                        }));
  return bridge;
}

Bridge::Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
               WindowLookup windows, std::ostream& errors)
    : dispatcher_(std::move(invoke_key), std::move(permissions), std::move(windows), errors) {}

SchemeRegistration Bridge::ipc_scheme() {
  SchemeRegistration registration;
  registration.scheme = std::string(platform_table().ipc_scheme);
  registration.origin = std::string(platform_table().ipc_origin);
  std::weak_ptr<Bridge> weak = weak_from_this();
  registration.handler = [weak](const SchemeRequest& request, SchemeResponder respond) {
    auto checked = check_ipc_request(request);
    if (auto* answer = std::get_if<SchemeResponse>(&checked)) return respond(std::move(*answer));
    auto bridge = weak.lock();
    if (!bridge) return respond(ipc_text_response(500, "failed to acquire webview reference"));
    bridge->dispatcher_.dispatch(
        std::move(std::get<InvokeCall>(checked)),
        [respond](InvokeAnswer answer) { respond(answer_response(answer)); });
  };
  return registration;
}

InitScript Bridge::script(const std::string& window_label) const {
  return {bridge_script(dispatcher_.invoke_key(), window_label), ScriptFrames::top_frame};
}

void Bridge::page_gone(const std::string& webview_label) {
  dispatcher_.release_held(webview_label);
}

void Bridge::handle_message(const std::string& webview_label, const std::string& sender_url,
                            const std::string& message) {
  auto call = parse_envelope(message, sender_url, webview_label);
  if (!call.ok()) {
    // A message that failed to parse gives no callback id to answer, so the error goes to the
    // page's console.
    if (auto window = dispatcher_.find_window(webview_label))
      window->evaluate_script(bad_envelope_script(call.error().text()));
    return;
  }
  std::weak_ptr<Bridge> weak = weak_from_this();
  // What the answer needs, without the call's body: a held call keeps this.
  InvokeCall answered;
  answered.callback = call->callback;
  answered.error = call->error;
  answered.webview_label = call->webview_label;
  // The ids and label are copied above because this move gives the call away.
  dispatcher_.dispatch(std::move(*call), [weak, answered](InvokeAnswer answer) {
    auto bridge = weak.lock();
    if (!bridge) return;
    // Looked up by label at answer time, since the window may have closed while the command ran.
    auto window = bridge->dispatcher_.find_window(answered.webview_label);
    if (!window) return;
    window->evaluate_script(
        answer_script(answered, std::move(answer), bridge->dispatcher_.channel_cache()));
  });
}

}  // namespace kelvo
