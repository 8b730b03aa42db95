/*
 * Plays a key press to a web view's AcceleratorKeyPressed handlers, and keeps the list of visited
 * addresses that back and forward step through. A press is wrapped in one KeyArgs object shared by
 * the handlers, and what they set there becomes the outcome. The history part is index arithmetic
 * on WebViewModel's history and history_at, which must stay inside the list. The history functions
 * take no lock themselves, while raise_accelerator_key takes the mutex briefly.
 */
#include "double_browser_keys.h"

#include <array>

#include "double_web_view.h"

namespace kelvo::webview2::fake {
namespace {

class KeyArgs final
    : public DoubleObject<Kind::accelerator_key_args, ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(KeyPress key) : key_(key) {}

  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (kind == nullptr) return E_POINTER;
    *kind = static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(key_.kind);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (key == nullptr) return E_POINTER;
    *key = key_.virtual_key;
    return S_OK;
  }
  // A release sets bits 30 and 31: the key was down before and is now going up. A release with Alt
  // held gives 0xE0000001, a plain press gives 1.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lparam) override {
    if (lparam == nullptr) return E_POINTER;
    // A single press: repeat count 1, the context code (Alt held) in bit 29.
    *lparam = 1 | (key_.alt ? 1 << 29 : 0) | (released() ? 3 << 30 : 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
    if (status == nullptr) return E_POINTER;
    *status = {1, 0, FALSE, key_.alt, released(), released()};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (handled == nullptr) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    if (auto check = Engine::get().check_ui_thread("put_Handled"); FAILED(check)) return check;
    handled_ = handled != FALSE;
    return S_OK;
  }

  bool handled() const { return handled_; }

 private:
  bool released() const {
    return key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP ||
           key_.kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
  }

  KeyPress key_;
  bool handled_ = false;
};

// 0x80 is the high bit that marks a key as down in the Windows keyboard state table.
void hold(std::array<BYTE, 256>& state, int key, bool down) {
  state[key] = down ? 0x80 : 0;
}

}  // namespace

KeyOutcome raise_accelerator_key(const std::shared_ptr<WebViewModel>& model, const KeyPress& key) {
  std::vector<ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>> handlers;
  ComPtr<ICoreWebView2Controller> sender;
  {
    // Handlers and sender are copied out under the mutex and called after it is released, so code
    // reached from a handler can take it.
    std::lock_guard lock(Engine::get().mutex);
    if (model->closed) return {};
    handlers = model->accelerator_key_pressed.snapshot();
    sender = ComPtr<ICoreWebView2Controller>(model->controller);
  }
  std::array<BYTE, 256> before{};
  GetKeyboardState(before.data());
  auto pressed = before;
  // Windows keeps the general and the left-hand codes as separate entries, so both are set and a
  // handler may ask for either.
  hold(pressed, VK_CONTROL, key.ctrl);
  hold(pressed, VK_LCONTROL, key.ctrl);
  hold(pressed, VK_SHIFT, key.shift);
  hold(pressed, VK_LSHIFT, key.shift);
  hold(pressed, VK_MENU, key.alt);
  hold(pressed, VK_LMENU, key.alt);
  hold(pressed, VK_LWIN, key.win);
  SetKeyboardState(pressed.data());
  auto args = ComPtr<KeyArgs>::adopt(new KeyArgs(key));
  for (auto& handler : handlers) handler->Invoke(sender.get(), args.get());
  SetKeyboardState(before.data());
  return {handlers.size(), args->handled()};
}

void enter_in_history(WebViewModel& model, const std::string& uri) {
  // A new address drops the entries ahead: [a, b, c] at 1 plus d becomes [a, b, d] at 2. An empty
  // list is not resized, since that would add a blank entry.
  if (!model.history.empty()) model.history.resize(model.history_at + 1);
  model.history.push_back(uri);
  model.history_at = model.history.size() - 1;
}

bool can_go(const WebViewModel& model, int step) {
  if (model.history.empty()) return false;
  return step < 0 ? model.history_at > 0 : model.history_at + 1 < model.history.size();
}

bool go(WebViewModel& model, int step) {
  if (!can_go(model, step)) return false;
  model.history_at = step < 0 ? model.history_at - 1 : model.history_at + 1;
  model.source = model.history[model.history_at];
  model.history_moves.push_back(step < 0 ? "back" : "forward");
  return true;
}

}  // namespace kelvo::webview2::fake
