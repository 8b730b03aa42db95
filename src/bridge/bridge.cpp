#include "bridge/bridge.h"

#include <filesystem>

#include "bridge/answers.h"
#include "bridge/app_commands.h"
#include "bridge/bridge_script.h"
#include "bridge/envelope.h"
#include "bridge/path_commands.h"
#include "bridge/request_checks.h"
#include "bridge/window_commands.h"
#include "bridge/window_state_commands.h"
#include "config/platform_table.h"

namespace kelvo {

Result<std::shared_ptr<Bridge>> Bridge::create(std::shared_ptr<const ShellConfig> config,
                                               std::string invoke_key,
                                               Dispatcher::FindWindow find_window,
                                               std::ostream& errors) {
  auto table = PermissionTable::build(config->hub_url);
  if (!table.ok()) return table.error();
  auto permissions = std::make_shared<const PermissionTable>(std::move(*table));
  std::shared_ptr<Bridge> bridge(
      new Bridge(std::move(invoke_key), std::move(permissions), std::move(find_window), errors));
  bridge->dispatcher_.add_module("window", window_module(config));
  bridge->dispatcher_.add_module("app", app_module(config));
  bridge->dispatcher_.add_module("window-state", CommandModule{});
  bridge->dispatcher_.add_module("path", path_module([] {
                                   std::error_code failed;
                                   auto here = std::filesystem::current_path(failed);
                                   return failed ? std::string("/") : here.string();
                                 }));
  return bridge;
}

Bridge::Bridge(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
               Dispatcher::FindWindow find_window, std::ostream& errors)
    : invoke_key_(invoke_key),
      find_window_(find_window),
      dispatcher_(std::move(invoke_key), std::move(permissions), std::move(find_window), errors) {}

void Bridge::set_window_state_store(std::shared_ptr<WindowStateStore> store) {
  dispatcher_.add_module("window-state", window_state_module(std::move(store)));
}

SchemeRegistration Bridge::ipc_scheme() {
  SchemeRegistration registration;
  registration.scheme = std::string(kPlatform.ipc_scheme);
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

void Bridge::attach(WindowSpec& spec) {
  // Before every other script of the window, the title bar's included.
  std::vector<InitScript> scripts;
  scripts.push_back({bridge_script(invoke_key_, spec.label), ScriptFrames::top_frame});
  for (auto& script : spec.init_scripts) scripts.push_back(std::move(script));
  spec.init_scripts = std::move(scripts);
  spec.script_message_channel = "ipc";
  std::weak_ptr<Bridge> weak = weak_from_this();
  spec.handlers.on_script_message = [weak](const std::string& label, const std::string& page_url,
                                           const std::string& message) {
    if (auto bridge = weak.lock()) bridge->handle_message(label, page_url, message);
  };
  auto page_load = std::move(spec.handlers.on_page_load);
  spec.handlers.on_page_load = [weak, page_load](const PageLoad& load) {
    if (load.event == PageLoadEvent::started)
      if (auto bridge = weak.lock()) bridge->dispatcher_.release_held(load.webview_label);
    if (page_load) page_load(load);
  };
}

void Bridge::handle_message(const std::string& webview_label, const std::string& page_url,
                            const std::string& message) {
  auto call = parse_envelope(message, page_url, webview_label);
  if (!call.ok()) {
    if (auto window = find_window_(webview_label))
      window->evaluate_script(bad_envelope_script(call.error().text()));
    return;
  }
  std::weak_ptr<Bridge> weak = weak_from_this();
  InvokeCall answered = *call;
  dispatcher_.dispatch(std::move(*call), [weak, answered](InvokeAnswer answer) {
    auto bridge = weak.lock();
    if (!bridge) return;
    auto window = bridge->find_window_(answered.webview_label);
    if (!window) return;
    window->evaluate_script(
        answer_script(answered, std::move(answer), bridge->dispatcher_.channel_cache()));
  });
}

}  // namespace kelvo
