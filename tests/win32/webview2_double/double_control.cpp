/*
 * Lets a test drive and inspect the double over a TCP connection, one JSON object per line in each
 * direction. start_control_channel connects out to the test on a thread of its own, serve() cuts
 * the stream into lines, and answer() picks the function for the request's op. Functions that
 * raise events go through on_ui(), while those that only touch recorded data lock Engine::mutex on
 * the channel's thread. Where a reply may have to wait for a deferral, a second promise carries
 * the final record, so the channel's thread waits and the UI thread stays free.
 */
#include "double_control.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/base64.h"
#include "double_browser_keys.h"
#include "double_context_menu.h"
#include "double_devtools.h"
#include "double_downloads.h"
#include "double_engine.h"
#include "double_events.h"
#include "double_page_link.h"
#include "double_permissions.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Indexed by the resource context's number and searched by name the other way, so the order has to
// follow that enum: "FETCH" stands at 8.
constexpr const char* kContextNames[] = {"ALL",          "DOCUMENT",
                                         "STYLESHEET",   "IMAGE",
                                         "MEDIA",        "FONT",
                                         "SCRIPT",       "XML_HTTP_REQUEST",
                                         "FETCH",        "TEXT_TRACK",
                                         "EVENT_SOURCE", "WEBSOCKET",
                                         "MANIFEST",     "SIGNED_EXCHANGE",
                                         "PING",         "CSP_VIOLATION_REPORT",
                                         "OTHER"};

std::string context_name(int context) {
  return context >= 0 && context < static_cast<int>(std::size(kContextNames))
             ? kContextNames[context]
             : std::to_string(context);
}

// Accepts either form a test may send. A number is passed on unchecked, a name has to be in the
// table; 2 and "STYLESHEET" mean the same.
int context_from(const json& value) {
  if (value.is_number_integer()) return value.get<int>();
  const auto name = value.get<std::string>();
  for (int i = 0; i < static_cast<int>(std::size(kContextNames)); ++i)
    if (name == kContextNames[i]) return i;
  throw std::invalid_argument("unknown resource context " + name);
}

// Shared by the state report and the download op, so both describe a download with the same
// fields.
json download_json(const DownloadRecord& d) {
  return {{"id", d.id},
          {"uri", d.uri},
          {"suggested_path", d.suggested_path},
          {"result_file_path", d.result_file_path},
          {"handled", d.handled},
          {"cancelled", d.cancelled},
          {"deferred", d.deferred},
          {"state", d.state},
          {"written", d.written},
          {"state_changed_handlers", d.state_changed_handlers},
          {"cancel_calls", d.cancel_calls}};
}

// JSON null means no response at all, which a response with an empty body must not be mistaken
// for. The body travels as base64 because its bytes need not be valid UTF-8.
json response_json(const std::optional<ResponseRecord>& response) {
  if (!response) return nullptr;
  return {{"status", response->status},
          {"reason", response->reason},
          {"headers", response->headers},
          {"body_base64", base64_encode(std::span<const std::uint8_t>(response->body))}};
}

// Builds the whole report under one lock, so that the data guarded by the mutex belongs to a
// single moment. Helpers called from here run with the mutex held.
json state_json() {
  auto& engine = Engine::get();
  std::lock_guard lock(engine.mutex);
  json state;
  if (engine.environment) {
    const auto& e = *engine.environment;
    state["environment"] = {
        {"browser_folder", e.browser_folder},
        {"user_data_folder", e.user_data_folder},
        {"options_given", e.options_given},
        {"additional_browser_arguments", e.additional_browser_arguments},
        {"language", e.language},
        {"target_compatible_browser_version", e.target_compatible_browser_version},
        {"allow_single_sign_on", e.allow_single_sign_on}};
  } else {
    state["environment"] = nullptr;
  }
  state["web_views"] = json::array();
  for (const auto& model : engine.web_views) {
    json view;
    view["closed"] = model->closed;
    view["parent_window"] = reinterpret_cast<std::uintptr_t>(model->parent);
    // Edges in the order left, top, right, bottom, not a width and height. A 300 by 200 area at
    // 10, 20 reads [10, 20, 310, 220].
    view["bounds"] = {model->bounds.left, model->bounds.top, model->bounds.right,
                      model->bounds.bottom};
    view["visible"] = model->visible;
    view["zoom_factor"] = model->zoom_factor;
    // Alpha comes first: opaque white is [255, 255, 255, 255] and opaque red [255, 255, 0, 0].
    view["default_background_color"] = {model->background.A, model->background.R,
                                        model->background.G, model->background.B};
    view["focus_moves"] = model->focus_moves;
    view["parent_moves"] = model->parent_moves;
    view["settings"] = json::object();
    for (const auto& [name, value] : model->settings) view["settings"][name] = value;
    view["settings"]["UserAgent"] = narrow(model->user_agent.c_str());
    view["scripts_added"] = json::array();
    for (const auto& [id, script] : model->scripts_added)
      view["scripts_added"].push_back({{"id", id}, {"script", script}});
    view["scripts_removed"] = model->scripts_removed;
    view["scripts_executed"] = model->scripts_executed;
    view["filters"] = json::array();
    for (const auto& [uri, context] : model->filters)
      view["filters"].push_back({{"uri", uri}, {"context", context_name(context)}});
    view["handlers"] = {{"NavigationStarting", model->navigation_starting.size()},
                        {"NavigationCompleted", model->navigation_completed.size()},
                        {"WebMessageReceived", model->web_message_received.size()},
                        {"WebResourceRequested", model->web_resource_requested.size()},
                        {"NewWindowRequested", model->new_window_requested.size()},
                        {"ProcessFailed", model->process_failed.size()},
                        {"ScriptDialogOpening", model->script_dialog_opening.size()},
                        {"ContextMenuRequested", model->context_menu_requested.size()},
                        {"AcceleratorKeyPressed", model->accelerator_key_pressed.size()},
                        {"PermissionRequested", model->permission_requested.size()},
                        {"DownloadStarting", model->download_starting.size()}};
    view["history"] = model->history;
    view["history_moves"] = model->history_moves;
    view["navigations"] = json::array();
    for (const auto& n : model->navigations)
      view["navigations"].push_back({{"id", n.id},
                                     {"uri", n.uri},
                                     {"by", n.by},
                                     {"user_initiated", n.user_initiated},
                                     {"state", n.state},
                                     {"web_error_status", n.web_error_status},
                                     {"http_status_code", n.http_status_code},
                                     {"redirects", n.redirects},
                                     {"document_response", response_json(n.document_response)}});
    view["resources"] = json::array();
    for (const auto& r : model->resources)
      view["resources"].push_back({{"id", r.id},
                                   {"uri", r.uri},
                                   {"method", r.method},
                                   {"context", context_name(r.context)},
                                   {"deferred", r.deferred},
                                   {"completed", r.completed},
                                   {"response", response_json(r.response)}});
    view["messages"] = json::array();
    for (const auto& m : model->messages)
      view["messages"].push_back(
          {{"source", m.source}, {"json", m.json}, {"delivered", m.delivered}});
    view["new_windows"] = json::array();
    // A popup of the engine's own opens only if the program neither handled the request nor
    // supplied a window; popup_opened is worked out from those two flags and not stored.
    for (const auto& w : model->new_windows)
      view["new_windows"].push_back({{"uri", w.uri},
                                     {"handled", w.handled},
                                     {"new_window_set", w.new_window_set},
                                     {"popup_opened", !w.handled && !w.new_window_set}});
    view["dialogs"] = json::array();
    for (const auto& d : model->dialogs)
      view["dialogs"].push_back({{"id", d.id},
                                 {"uri", d.uri},
                                 {"kind", d.kind},
                                 {"message", d.message},
                                 {"default_text", d.default_text},
                                 {"by", d.by},
                                 {"state", d.state},
                                 {"result_text", d.result_text}});
    view["permissions"] = json::array();
    for (const auto& p : model->permissions)
      view["permissions"].push_back({{"id", p.id},
                                     {"uri", p.uri},
                                     {"kind", p.kind},
                                     {"user_initiated", p.user_initiated},
                                     {"deferred", p.deferred},
                                     {"answered", p.answered},
                                     {"state", p.state},
                                     {"handled", p.handled}});
    view["downloads"] = json::array();
    for (const auto& d : model->downloads) view["downloads"].push_back(download_json(d));
    view["devtools_calls"] = devtools_calls_json(*model);
    view["devtools_events"] = devtools_events_json(*model);
    view["source"] = model->source;
    view["page"] = model->page ? "chromium" : "recorded";
    state["web_views"].push_back(view);
  }
  state["violations"] = engine.violations;
  return state;
}

// Runs `task` on the UI thread and waits for its answer; none when the UI thread does not
// answer within `timeout`.
template <class Task>
std::optional<json> on_ui(Task task, std::chrono::milliseconds timeout = 10s) {
  // The promise is shared with the posted task because a wait that times out does not withdraw it:
  // the task may still run and needs somewhere to put its answer. For the same reason callers have
  // to capture by value, not by reference to their own frame.
  auto answer = std::make_shared<std::promise<json>>();
  auto future = answer->get_future();
  if (!Engine::get().post(
          [task = std::move(task), answer]() mutable { answer->set_value(task()); }))
    return std::nullopt;
  if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Engine's function of the same name is called with the mutex held. The shared_ptr keeps the model
// alive after the lock is gone, even if the web view closes meanwhile.
std::shared_ptr<WebViewModel> current_web_view() {
  std::lock_guard lock(Engine::get().mutex);
  return Engine::get().current_web_view();
}

json fail(const std::string& text) {
  return {{"ok", false}, {"error", text}};
}

// The common reply when on_ui() gives no answer. It does not say that nothing happened, since the
// posted work may still be carried out.
const json kUiSilent = fail("the UI thread did not answer");

json navigate(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto uri = request.at("uri").get<std::string>();
  const bool user_initiated = request.value("user_initiated", true);
  // The reply comes once the NavigationStarting handlers have decided. The navigation_id in it is
  // what complete_navigation takes to finish this navigation.
  auto decided = on_ui([model, uri, user_initiated] {
    const auto record = raise_navigation_starting(model, uri, "page", user_initiated);
    return json{{"navigation_id", record.id}, {"cancelled", record.state == "cancelled"}};
  });
  if (!decided) return kUiSilent;
  (*decided)["ok"] = true;
  return *decided;
}

json complete_navigation(const json& request, const std::shared_ptr<WebViewModel>& model) {
  std::uint64_t id = 0;
  if (request.contains("navigation_id")) {
    id = request["navigation_id"].get<std::uint64_t>();
  } else {
    std::lock_guard lock(Engine::get().mutex);
    // There is no break, so the last pending entry wins: with 4 completed, 5 pending and 6
    // pending, 6 is chosen. If none is pending the id stays 0.
    for (const auto& navigation : model->navigations)
      if (navigation.state == "pending") id = navigation.id;
  }
  const bool success = request.value("success", true);
  // The defaults follow success: 0 and 200 when it is true, 6 and 0 when it is false. Values in
  // the request replace them one by one, so a test can send http_status_code 404 and leave the
  // rest.
  const int status = request.value("web_error_status", success ? 0 : 6);
  const int http = request.value("http_status_code", success ? 200 : 0);
  auto done = on_ui([model, id, success, status, http] {
    return json(raise_navigation_completed(model, id, success, status, http));
  });
  if (!done) return kUiSilent;
  if (!done->get<bool>()) return fail("no pending navigation " + std::to_string(id));
  return {{"ok", true}, {"navigation_id", id}};
}

json post_message(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto source = request.at("source").get<std::string>();
  std::optional<std::string> text;
  std::string as_json;
  // The string form wins if both are given. Its JSON form is made here by adding quotes and
  // escapes, so the two letters hi become the four characters "hi". With the json form, text stays
  // without a value, so raise_web_message can tell the two apart.
  if (request.contains("string")) {
    text = request["string"].get<std::string>();
    as_json = json(*text).dump();
  } else {
    as_json = request.at("json").get<std::string>();
  }
  auto delivered = on_ui([model, source, as_json, text] {
    return json(raise_web_message(model, source, as_json, text));
  });
  if (!delivered) return kUiSilent;
  return {{"ok", true}, {"delivered", *delivered}};
}

json resource_request(const json& request, const std::shared_ptr<WebViewModel>& model) {
  ResourceRequestSpec spec;
  spec.uri = request.at("uri").get<std::string>();
  spec.method = request.value("method", "GET");
  if (request.contains("headers")) spec.headers = request["headers"].get<Headers>();
  if (request.contains("body_base64")) {
    auto body = base64_decode(request["body_base64"].get<std::string>());
    if (!body) return fail("body_base64: " + body.error().text());
    spec.body = std::move(*body);
  }
  spec.context = context_from(request.value("context", json("FETCH")));
  const auto wait = std::chrono::milliseconds(request.value("wait_ms", 5000));

  // Separate from the promise inside on_ui(): that one reports that the event was raised, this one
  // the response, which a deferral can delay. It is shared because the record may arrive after the
  // wait below has ended.
  auto answered = std::make_shared<std::promise<ResourceRecord>>();
  auto answer = answered->get_future();
  auto intercepted = on_ui([model, spec, answered]() mutable {
    {
      std::lock_guard lock(Engine::get().mutex);
      // Without a matching filter the engine would not ask the program at all, so no event is
      // raised and the reply says intercepted false. The check runs on the UI thread right before
      // raising, and its lock ends before the handlers run.
      if (model->closed || !filter_takes(*model, spec.uri, spec.context)) return json(false);
    }
    raise_web_resource_requested(model, std::move(spec), [answered](const ResourceRecord& record) {
      answered->set_value(record);
    });
    return json(true);
  });
  if (!intercepted) return kUiSilent;
  if (!intercepted->get<bool>()) return {{"ok", true}, {"intercepted", false}};
  // Running out of time is a valid result here, not an error: a test can use it to show that a
  // request was left unanswered.
  if (answer.wait_for(wait) != std::future_status::ready)
    return {{"ok", true}, {"intercepted", true}, {"answered", false}};
  const auto record = answer.get();
  return {{"ok", true},
          {"intercepted", true},
          {"answered", true},
          {"deferred", record.deferred},
          {"response", response_json(record.response)}};
}

json new_window(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto uri = request.at("uri").get<std::string>();
  const bool user_initiated = request.value("user_initiated", true);
  auto decided = std::make_shared<std::promise<NewWindowRecord>>();
  auto decision = decided->get_future();
  // The posted task does not wait for the decision itself. Waiting inside it would block the UI
  // thread, which the program may need for completing its deferral.
  if (!on_ui([model, uri, user_initiated, decided] {
        raise_new_window_requested(
            model, uri, user_initiated,
            [decided](const NewWindowRecord& record) { decided->set_value(record); });
        return json(true);
      }))
    return kUiSilent;
  if (decision.wait_for(5s) != std::future_status::ready)
    return fail("the new window's deferral was not completed");
  const auto record = decision.get();
  return {{"ok", true},
          {"handled", record.handled},
          {"new_window_set", record.new_window_set},
          {"popup_opened", !record.handled && !record.new_window_set}};
}

// In the order of COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND, because the index is passed on as the
// kind: "selected_text" is 2.
constexpr const char* kTargetKinds[] = {"page", "image", "selected_text", "audio", "video"};

// The user asks for the context menu: the engine's entries go to the program first.
json context_menu(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const json items = request.at("items");
  const auto target_name = request.value("target", std::string("page"));
  int target = -1;
  for (int i = 0; i < static_cast<int>(std::size(kTargetKinds)); ++i)
    if (target_name == kTargetKinds[i]) target = i;
  if (target < 0) return fail("unknown context menu target " + target_name);
  const auto link = request.value("link_uri", std::string());
  auto decided = std::make_shared<std::promise<json>>();
  auto decision = decided->get_future();
  if (!on_ui([model, items, target, link, decided] {
        raise_context_menu_requested(
            model, items, target, link, [decided](json left, bool handled) {
              decided->set_value({{"items", std::move(left)}, {"handled", handled}});
            });
        return json(true);
      }))
    return kUiSilent;
  if (decision.wait_for(5s) != std::future_status::ready)
    return fail("the context menu's deferral was not completed");
  json answer = decision.get();
  answer["ok"] = true;
  return answer;
}

// The index is the COREWEBVIEW2_KEY_EVENT_KIND value, so "system_key_up" has to stay at 3.
constexpr const char* kKeyKinds[] = {"key_down", "key_up", "system_key_down", "system_key_up"};

// The user presses a key while the web view has the focus.
json accelerator_key(const json& request, const std::shared_ptr<WebViewModel>& model) {
  KeyPress key;
  key.virtual_key = request.at("virtual_key").get<UINT>();
  const auto kind = request.value("kind", std::string("key_down"));
  key.kind = -1;
  for (int i = 0; i < static_cast<int>(std::size(kKeyKinds)); ++i)
    if (kind == kKeyKinds[i]) key.kind = i;
  if (key.kind < 0) return fail("unknown key event kind " + kind);
  // Modifiers add up: virtual_key 70 with ["ctrl", "shift"] plays Ctrl+Shift+F. An unknown one
  // ends the request before the event is raised.
  for (const auto& modifier : request.value("modifiers", json::array())) {
    const auto name = modifier.get<std::string>();
    if (name == "ctrl")
      key.ctrl = true;
    else if (name == "shift")
      key.shift = true;
    else if (name == "alt")
      key.alt = true;
    else if (name == "win")
      key.win = true;
    else
      return fail("unknown modifier " + name);
  }
  // The UI thread is needed for the keyboard too: raise_accelerator_key changes the keyboard state
  // of the thread it runs on, and the handlers read it there.
  auto outcome = on_ui([model, key] {
    const auto raised = raise_accelerator_key(model, key);
    return json{{"handlers", raised.handlers}, {"handled", raised.handled}};
  });
  if (!outcome) return kUiSilent;
  (*outcome)["ok"] = true;
  return *outcome;
}

// A page asks for a permission; answered once the program has decided, or after `wait_ms`
// unanswered (the program may be asking its user).
json permission(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto uri = request.at("uri").get<std::string>();
  const int kind = request.at("kind").get<int>();
  const bool user_initiated = request.value("user_initiated", true);
  const auto wait = std::chrono::milliseconds(request.value("wait_ms", 5000));
  auto answered = std::make_shared<std::promise<PermissionRecord>>();
  auto answer = answered->get_future();
  // The raising itself returns the request's id, so the reply for an unanswered request can still
  // name it; the decision comes through the promise.
  auto raised = on_ui([model, uri, kind, user_initiated, answered] {
    return json(raise_permission_requested(
        model, uri, kind, user_initiated,
        [answered](const PermissionRecord& record) { answered->set_value(record); }));
  });
  if (!raised) return kUiSilent;
  if (answer.wait_for(wait) != std::future_status::ready)
    return {{"ok", true}, {"permission_id", *raised}, {"answered", false}};
  const auto record = answer.get();
  return {{"ok", true},
          {"permission_id", record.id},
          {"answered", true},
          {"deferred", record.deferred},
          {"state", record.state},
          {"handled", record.handled}};
}

// The user answers the engine's own dialog.
json answer_dialog_request(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto id = request.value("id", std::uint64_t{0});
  const bool accept = request.value("accept", true);
  const auto text = request.value("text", std::string());
  auto answered =
      on_ui([model, id, accept, text] { return json(answer_dialog(model, id, accept, text)); });
  if (!answered) return kUiSilent;
  if (!answered->get<bool>()) return fail("no such dialog is open");
  return {{"ok", true}};
}

// The recording mode's page opens a dialog (alert, confirm, prompt, beforeunload): the engine's
// own, or ScriptDialogOpening; the answer is recorded in `dialogs` once it is given.
json script_dialog(const json& request, const std::shared_ptr<WebViewModel>& model) {
  DialogSpec spec{request.value("uri", std::string()), request.value("kind", 0),
                  request.value("message", std::string()),
                  request.value("default_text", std::string())};
  // A dialog without an address of its own belongs to the page now shown. The lock is left before
  // on_ui() so that the UI thread is not kept from it.
  if (spec.uri.empty()) {
    std::lock_guard lock(Engine::get().mutex);
    spec.uri = model->source;
  }
  // No callback is passed and nothing waits for the answer: an open dialog would otherwise hold up
  // the channel that has to deliver answer_dialog.
  auto raised = on_ui([model, spec] {
    raise_script_dialog(model, spec, nullptr);
    return json(true);
  });
  if (!raised) return kUiSilent;
  return {{"ok", true}};
}

// The engine's process behind the page ended: ProcessFailed as the engine raises it.
json process_failed(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const int kind = request.value("kind", 1);
  const int reason = request.value("reason", 3);
  const int exit_code = request.value("exit_code", 1);
  const HRESULT recreation_fails = request.value("recreation_fails", 0);
  auto reached = on_ui([model, kind, reason, exit_code, recreation_fails] {
    // Handed over before the event is raised, so it is in place for whatever the handlers do in
    // response. It is passed on only for an exit of the browser process and a non-zero value.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED && recreation_fails != 0)
      Engine::get().fail_controllers_with(recreation_fails);
    const auto handlers = raise_process_failed(model, kind, reason, exit_code);
    // The engine is gone with its browser: the web view is closed once its handlers have heard.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
      end_browser_process(*model);
    return json(handlers);
  });
  if (!reached) return kUiSilent;
  return {{"ok", true}, {"handlers", *reached}};
}

// The page starts a download: DownloadStarting, the transfer, StateChanged.
json download(const json& request, const std::shared_ptr<WebViewModel>& model) {
  DownloadSpec spec;
  spec.uri = request.at("uri").get<std::string>();
  spec.suggested_name = request.value("suggested_name", spec.suggested_name);
  spec.mime_type = request.value("mime_type", std::string());
  spec.content_disposition = request.value("content_disposition", std::string());
  const auto content = request.value("content", std::string());
  // The string's bytes become the file's bytes one to one, so a non-ASCII character counts as its
  // UTF-8 bytes: é gives two.
  spec.content.assign(content.begin(), content.end());
  spec.fails = request.value("fails", false);
  spec.holds = request.value("holds", false);
  const auto wait = std::chrono::milliseconds(request.value("wait_ms", 5000));

  auto ended = std::make_shared<std::promise<DownloadRecord>>();
  auto record = ended->get_future();
  auto raised = on_ui([model, spec = std::move(spec), ended]() mutable {
    raise_download_starting(model, std::move(spec),
                            [ended](const DownloadRecord& done) { ended->set_value(done); });
    return json(true);
  });
  if (!raised) return kUiSilent;
  if (record.wait_for(wait) != std::future_status::ready)
    return fail("the download did not end: its handlers never answered");
  json answer = download_json(record.get());
  answer["ok"] = true;
  return answer;
}

// The recording mode's answer to a DevTools method, from now on: a result object or an error.
json devtools_answer(const json& request, const std::shared_ptr<WebViewModel>& model) {
  DevToolsAnswer answer;
  // An error wins over a result, and with neither the method answers with an empty object.
  if (request.contains("error")) {
    answer.error = request["error"].get<std::string>();
  } else {
    const json result = request.value("result", json::object());
    if (!result.is_object()) return fail("result is not a JSON object");
    answer.result = result.dump();
  }
  // Only stored data changes, so the lock is enough and the UI thread is not involved. A later
  // answer for the same method replaces the earlier one.
  std::lock_guard lock(Engine::get().mutex);
  model->devtools_answers[request.at("method").get<std::string>()] = std::move(answer);
  return {{"ok", true}};
}

// A DevTools event for the program's receivers of that name.
json devtools_event(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const auto name = request.at("name").get<std::string>();
  const json params = request.value("params", json::object());
  if (!params.is_object()) return fail("params is not a JSON object");
  auto raised =
      on_ui([model, name, params] { return json(raise_devtools_event(model, name, params)); });
  if (!raised) return kUiSilent;
  return {{"ok", true}, {"handlers", *raised}};
}

// The recording mode's page gets (or loses) a beforeunload guard.
json guard_unload(const json& request, const std::shared_ptr<WebViewModel>& model) {
  const bool on = request.value("on", true);
  const bool hangs = request.value("hangs", false);
  std::lock_guard lock(Engine::get().mutex);
  // hangs counts only while on is true: {"on": false, "hangs": true} removes the guard.
  model->unload_guard = !on ? "" : hangs ? "hangs" : "asks";
  return {{"ok", true}};
}

// The Chromium mode's page, asked by the test: screenshots, the texts seen, clicks, scripts.
json page(const json& request, const std::shared_ptr<WebViewModel>& model) {
  std::shared_ptr<PageLink> link;
  {
    std::lock_guard lock(Engine::get().mutex);
    // request_and_wait blocks, and the mutex must not be held for that time, so only the pointer
    // is copied here; the copy keeps the link alive.
    link = model->page;
  }
  if (!link) return fail("the web view has no browser behind it");
  auto answer = link->request_and_wait(request.at("request"));
  // An id in the link's answer is not the caller's; serve() adds the caller's own afterwards if
  // there was one. The rest goes back unchanged.
  answer.erase("id");
  return answer;
}

json answer(const json& request) {
  const auto op = request.at("op").get<std::string>();
  // These two are answered first because they need no open web view, so a test can still read the
  // records after the last one closed.
  if (op == "state") return {{"ok", true}, {"state", state_json()}};
  if (op == "objects") return {{"ok", true}, {"report", json::parse(Engine::get().report())}};
  const auto model = current_web_view();
  if (!model) return fail("no open web view");
  if (op == "navigate") return navigate(request, model);
  if (op == "complete_navigation") return complete_navigation(request, model);
  if (op == "post_message") return post_message(request, model);
  if (op == "resource_request") return resource_request(request, model);
  if (op == "new_window") return new_window(request, model);
  if (op == "page") return page(request, model);
  if (op == "process_failed") return process_failed(request, model);
  if (op == "answer_dialog") return answer_dialog_request(request, model);
  if (op == "script_dialog") return script_dialog(request, model);
  if (op == "guard_unload") return guard_unload(request, model);
  if (op == "context_menu") return context_menu(request, model);
  if (op == "accelerator_key") return accelerator_key(request, model);
  if (op == "permission") return permission(request, model);
  if (op == "download") return download(request, model);
  if (op == "devtools_answer") return devtools_answer(request, model);
  if (op == "devtools_event") return devtools_event(request, model);
  return fail("unknown op " + op);
}

bool send_line(SOCKET socket, const std::string& line) {
  // The newline ends the message. dump() without indentation escapes line breaks inside strings,
  // so a reply stays on one line.
  const std::string text = line + "\n";
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text: if 4 of 10 bytes go out, the next call starts at offset
    // 4 with 6 left.
    const int n = send(socket, text.data() + sent, static_cast<int>(text.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void serve(SOCKET socket) {
  // The first line goes out unasked and names the process, so a test running several can tell
  // which one connected.
  send_line(socket, json{{"hello", {{"pid", GetCurrentProcessId()}}}}.dump());
  // Holds what has arrived but does not yet end in a newline. TCP keeps no message borders: a read
  // may end in the middle of a request, whose rest is appended by the next one, and two requests
  // may come in one read.
  std::string pending;
  char buffer[4096];
  while (true) {
    const int n = recv(socket, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Blank lines are skipped without a reply, also when the sender ends lines with CR LF. On
      // other lines JSON parsing takes the CR as white space.
      if (line.empty() || line == "\r") continue;
      json reply;
      // Bad JSON, a missing field or a wrong type found on this thread throws and becomes an
      // ordinary error reply, so one bad request does not end the connection.
      try {
        const auto request = json::parse(line);
        reply = answer(request);
        if (request.contains("id")) reply["id"] = request["id"];
      } catch (const std::exception& error) {
        reply = fail(error.what());
      }
      if (!send_line(socket, reply.dump())) return;
    }
  }
}

}  // namespace

// Returns without waiting for the connection. Its caller gets no result, so a malformed address or
// a failed connect is recorded as a violation instead.
void start_control_channel(const std::string& address) {
  // serve() blocks in recv for the life of the connection, hence the thread. The address is copied
  // into it because the caller's string may be gone by the time it runs.
  std::thread([address] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    // The last colon divides host and port. Without one the port becomes 0, which the check below
    // refuses; atoi also gives 0 for text that does not start with a number.
    const auto colon = address.rfind(':');
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const auto port = colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
    peer.sin_port = htons(static_cast<u_short>(port));
    // The range is tested on the full int, not on the value already cut to 16 bits: 70000 would
    // have become port 4464. inet_pton with AF_INET takes only dotted IPv4 numbers, so a host name
    // is refused too.
    if (port <= 0 || port > 65535 ||
        inet_pton(AF_INET, address.substr(0, colon).c_str(), &peer.sin_addr) != 1) {
      Engine::get().violation("KELVO_WEBVIEW2_DOUBLE_CONTROL is not host:port: " + address);
      return;
    }
    // The leading :: is needed because the variable named socket already hides the function of
    // that name in its own initialiser.
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) return;
    if (connect(socket, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
      Engine::get().violation("the control channel " + address + " cannot be reached");
    } else {
      serve(socket);
    }
    closesocket(socket);
  }).detach();
}

}  // namespace kelvo::webview2::fake
