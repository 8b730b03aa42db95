/*
 * Carries DevTools protocol calls and events between the program and either the test or a browser
 * page. A call is recorded on the model, then answered through the page link when the model has
 * one, else from the test's stored answer; both ways end in complete, which posts the handler.
 * Receivers hold no handlers themselves: they register them in the model's devtools_events map,
 * where raise_devtools_event looks them up by name. Handlers run and page requests go out only
 * after Engine::mutex is released.
 */
#include "double_devtools.h"

#include <utility>

#include "base/win32/wide_text.h"
#include "double_page_link.h"
#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

using nlohmann::json;
using CompletedHandler = ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
using EventHandler = ICoreWebView2DevToolsProtocolEventReceivedEventHandler;

constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Takes the engine's mutex itself, so the callers run it before they lock.
HRESULT usable(const WebViewModel& model, const char* method) {
  if (auto check = Engine::get().check_ui_thread(method); FAILED(check)) return check;
  std::lock_guard lock(Engine::get().mutex);
  return model.closed ? kClosed : S_OK;
}

// A protocol error as the browser words it: the generic server error's code and a message.
std::string error_json(const std::string& message) {
  // The JSON library escapes the message: no "x" gives {"code":-32000,"message":"no \"x\""}.
  return json{{"code", -32000}, {"message", message}}.dump();
}

// Tells the browser behind the web view which events the program listens to, so that only those
// come over; nothing in the recording mode.
void tell_subscriptions(const std::shared_ptr<WebViewModel>& model) {
  // The shared pointer keeps the link alive for the request below, which is sent after the lock is
  // gone.
  std::shared_ptr<PageLink> page;
  json names = json::array();
  {
    std::lock_guard lock(Engine::get().mutex);
    page = model->page;
    // A name stays in the map after its last handler is removed, so empty lists are skipped here.
    for (const auto& [name, handlers] : model->devtools_events)
      if (handlers.size() > 0) names.push_back(name);
  }
  // The full list of names goes out each time, not the difference from the last one.
  if (page) page->request({{"op", "devtools_events"}, {"names", names}});
}

// Posting keeps the handler from running inside the program's own call. The task holds its own
// handler reference and text, as the caller's are gone by then.
void complete(const ComPtr<CompletedHandler>& handler, HRESULT result, const std::string& text) {
  if (!handler) return;
  Engine::get().post([handler, result, text] { handler->Invoke(result, to_wide(text).c_str()); });
}

class EventArgs final : public DoubleObject<Kind::devtools_event_args,
                                            ICoreWebView2DevToolsProtocolEventReceivedEventArgs> {
 public:
  explicit EventArgs(std::string params) : params_(std::move(params)) {}

  HRESULT STDMETHODCALLTYPE get_ParameterObjectAsJson(LPWSTR* params) override {
    return copy_out(params_, params);
  }

 private:
  std::string params_;
};

// Two receivers for one name share the list in the model, so a handler added through one can be
// removed through the other.
class Receiver final : public DoubleObject<Kind::devtools_event_receiver,
                                           ICoreWebView2DevToolsProtocolEventReceiver> {
 public:
  Receiver(std::shared_ptr<WebViewModel> model, std::string name)
      : model_(std::move(model)), name_(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE
  add_DevToolsProtocolEventReceived(EventHandler* handler, EventRegistrationToken* token) override {
    if (auto check = usable(*model_, "add_DevToolsProtocolEventReceived"); FAILED(check))
      return check;
    HRESULT added;
    bool first;
    {
      std::lock_guard lock(Engine::get().mutex);
      auto& handlers = model_->devtools_events[name_];
      // Read before the add, which would make the count at least one. The lookup above creates an
      // empty list for a new name.
      first = handlers.size() == 0;
      added = handlers.add(handler, token, model_->next_token);
    }
    // Only the step from none to one changes the names the browser needs; a second handler sends
    // nothing.
    if (SUCCEEDED(added) && first) tell_subscriptions(model_);
    return added;
  }
  HRESULT STDMETHODCALLTYPE
  remove_DevToolsProtocolEventReceived(EventRegistrationToken token) override {
    // Only the thread is checked, so handlers can still be removed after the web view has closed.
    if (auto check = Engine::get().check_ui_thread("remove_DevToolsProtocolEventReceived");
        FAILED(check))
      return check;
    decltype(HandlerList<EventHandler>().take()) removed;  // released after the lock
    bool last = false;
    {
      std::lock_guard lock(Engine::get().mutex);
      if (auto found = model_->devtools_events.find(name_);
          found != model_->devtools_events.end()) {
        removed = found->second.remove(token);
        // An unknown token removes nothing, so it never counts as the last handler and sends no
        // message.
        last = !removed.empty() && found->second.size() == 0;
      }
    }
    if (last) tell_subscriptions(model_);
    return S_OK;
  }

 private:
  std::shared_ptr<WebViewModel> model_;
  std::string name_;
};

}  // namespace

HRESULT call_devtools_method(const std::shared_ptr<WebViewModel>& model, LPCWSTR method,
                             LPCWSTR params, CompletedHandler* handler) {
  if (auto check = usable(*model, "CallDevToolsProtocolMethod"); FAILED(check)) return check;
  if (method == nullptr || params == nullptr) return E_INVALIDARG;
  const std::string name = narrow(method);
  const std::string text = narrow(params);
  // With exceptions off, bad text gives a discarded value, which is no object. So "{x", "[]" and
  // "3" are all refused below, before anything is recorded.
  const json parsed = json::parse(text, nullptr, false);
  if (name.empty() || !parsed.is_object()) return E_INVALIDARG;
  std::shared_ptr<PageLink> page;
  DevToolsAnswer answer;
  {
    std::lock_guard lock(Engine::get().mutex);
    // Recorded before the mode is chosen, so the test sees the call in both modes.
    model->devtools_calls.push_back({name, text});
    page = model->page;
    if (auto found = model->devtools_answers.find(name); found != model->devtools_answers.end())
      answer = found->second;
  }
  ComPtr<CompletedHandler> done(handler);
  if (page) {
    // The browser answers on the program's own session.
    page->request({{"op", "devtools_call"}, {"method", name}, {"params", parsed}},
                  [done](const json& reply) {
                    // A request that failed as such carries plain text, which is wrapped; an error
                    // from the protocol is already JSON and passes unchanged. A reply without a
                    // result becomes "{}".
                    if (!reply.value("ok", false))
                      complete(done, E_FAIL, error_json(reply.value("error", std::string())));
                    else if (reply.contains("error"))
                      complete(done, E_FAIL, reply["error"].dump());
                    else
                      complete(done, S_OK, reply.value("result", json::object()).dump());
                  });
    return S_OK;
  }
  if (answer.error)
    complete(done, E_FAIL, error_json(*answer.error));
  else
    complete(done, S_OK, answer.result);
  return S_OK;
}

HRESULT make_devtools_event_receiver(const std::shared_ptr<WebViewModel>& model, LPCWSTR name,
                                     ICoreWebView2DevToolsProtocolEventReceiver** receiver) {
  if (auto check = usable(*model, "GetDevToolsProtocolEventReceiver"); FAILED(check)) return check;
  if (receiver == nullptr) return E_POINTER;
  *receiver = nullptr;
  if (name == nullptr || *name == L'\0') return E_INVALIDARG;
  *receiver = new Receiver(model, narrow(name));
  return S_OK;
}

std::size_t raise_devtools_event(const std::shared_ptr<WebViewModel>& model,
                                 const std::string& name, const json& params) {
  // A copy of the list, so a handler may add or remove handlers while the loop below runs without
  // the lock.
  std::vector<ComPtr<EventHandler>> handlers;
  ComPtr<ICoreWebView2> sender;
  {
    std::lock_guard lock(Engine::get().mutex);
    if (model->closed) return 0;
    if (auto found = model->devtools_events.find(name); found != model->devtools_events.end())
      handlers = found->second.snapshot();
    sender = sender_of(*model);
  }
  // One arguments object serves all the handlers, with the parameters serialised once.
  auto args = ComPtr<EventArgs>::adopt(new EventArgs(params.dump()));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  return handlers.size();
}

DevToolsHandlers take_devtools_handlers(WebViewModel& model) {
  DevToolsHandlers taken;
  // The names stay in the model's map; only their handlers are taken.
  for (auto& [name, handlers] : model.devtools_events) taken[name] = handlers.take();
  return taken;
}

json devtools_calls_json(const WebViewModel& model) {
  json calls = json::array();
  // The parameters are kept as the program's text and parsed again here, so they nest as an object
  // instead of a quoted string.
  for (const auto& call : model.devtools_calls)
    calls.push_back(
        {{"method", call.method}, {"params", json::parse(call.params, nullptr, false)}});
  return calls;
}

json devtools_events_json(const WebViewModel& model) {
  json events = json::object();
  // A name whose handlers have all been removed is listed with 0.
  for (const auto& [name, handlers] : model.devtools_events) events[name] = handlers.size();
  return events;
}

}  // namespace kelvo::webview2::fake
