#include "platform/win32/win32_browser_keys.h"

#include <utility>

#include "platform/win32/com_ptr.h"
#include "platform/win32/webview2/webview2_handler.h"

namespace kelvo {
namespace {

using namespace webview2;

bool held(int virtual_key) {
  return (GetKeyState(virtual_key) & 0x8000) != 0;
}

// The modifiers as the key's message left them: the event is raised while the message is handled.
KeyModifiers modifiers_of(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  args->get_PhysicalKeyStatus(&status);
  return {held(VK_CONTROL), held(VK_SHIFT), status.IsMenuKeyDown != FALSE || held(VK_MENU),
          held(VK_LWIN) || held(VK_RWIN)};
}

void carry_out(BrowserAction action, ICoreWebView2* web_view) {
  BOOL can = FALSE;
  switch (action) {
    case BrowserAction::back:
      if (SUCCEEDED(web_view->get_CanGoBack(&can)) && can) web_view->GoBack();
      break;
    case BrowserAction::forward:
      if (SUCCEEDED(web_view->get_CanGoForward(&can)) && can) web_view->GoForward();
      break;
    default:
      break;
  }
}

}  // namespace

std::optional<KeyChord> key_chord_of(UINT virtual_key, KeyModifiers modifiers) {
  Key key = Key::other;
  switch (virtual_key) {
    case 'F':
      key = Key::f;
      break;
    case 'G':
      key = Key::g;
      break;
    case 'P':
      key = Key::p;
      break;
    case 'R':
      key = Key::r;
      break;
    case VK_F3:
      key = Key::f3;
      break;
    case VK_F5:
      key = Key::f5;
      break;
    case VK_ESCAPE:
      key = Key::escape;
      break;
    case VK_RETURN:
      key = Key::enter;
      break;
    // The keypad's arrows come as these too while Num Lock is off.
    case VK_LEFT:
      key = Key::left;
      break;
    case VK_RIGHT:
      key = Key::right;
      break;
    default:
      return std::nullopt;
  }
  return KeyChord{key, modifiers.ctrl, modifiers.shift, modifiers.alt, modifiers.super};
}

bool engine_carries_out(BrowserAction action) {
  switch (action) {
    // "Ctrl-F and F3 for Find on Page", "Ctrl-P for Print", "Ctrl-R and F5 for Reload": the
    // engine's find bar, print dialog and reload.
    case BrowserAction::find:
    case BrowserAction::find_next:
    case BrowserAction::find_previous:
    case BrowserAction::close_find:
    case BrowserAction::reload:
    case BrowserAction::reload_bypassing_cache:
    case BrowserAction::print:
    case BrowserAction::none:
      return true;
    case BrowserAction::back:
    case BrowserAction::forward:
      return false;
  }
  return true;
}

HRESULT carry_out_browser_keys_of(ICoreWebView2Controller* controller,
                                  std::shared_ptr<const WebFeatures> features) {
  EventRegistrationToken token;
  return controller->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [features = std::move(features)](ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            UINT virtual_key = 0;
            if (sender == nullptr || args == nullptr || FAILED(args->get_KeyEventKind(&kind)) ||
                FAILED(args->get_VirtualKey(&virtual_key)))
              return S_OK;
            // With Alt held a key comes as a system key.
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
                kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN)
              return S_OK;
            const auto chord = key_chord_of(virtual_key, modifiers_of(args));
            if (!chord) return S_OK;
            // The engine's find bar is its own: whether it is open is not known here.
            const BrowserAction action = features->browser_action(*chord, false);
            if (engine_carries_out(action)) return S_OK;
            // Before acting: the engine waits for the answer.
            args->put_Handled(TRUE);
            ComPtr<ICoreWebView2> web_view;
            if (SUCCEEDED(sender->get_CoreWebView2(web_view.put())) && web_view)
              carry_out(action, web_view.get());
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace kelvo
