#pragma once
// The program's side of a WebView2 handler interface (completion and event handlers): a COM
// object whose Invoke calls a function. The engine holds a reference while it may call it.

#include <functional>
#include <utility>

#include "platform/win32/com_object.h"
#include "platform/win32/com_ptr.h"

namespace kelvo::webview2 {

template <class Method>
struct InvokeSignature;
template <class Interface, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;
  template <class Base>
  class Object;
};

template <class Interface, class... Args>
template <class Base>
class InvokeSignature<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)>::Object
    : public ComObject<Base> {
 public:
  explicit Object(Function function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return function_ ? function_(args...) : S_OK;
  }

 private:
  Function function_;
};

// The function type a handler of `Interface` runs: its Invoke's parameters, returning HRESULT.
template <class Interface>
using HandlerFunction = typename InvokeSignature<decltype(&Interface::Invoke)>::Function;

// A new handler object; the returned pointer holds its only reference.
template <class Interface>
ComPtr<Interface> make_handler(HandlerFunction<Interface> function) {
  using Object = typename InvokeSignature<decltype(&Interface::Invoke)>::template Object<Interface>;
  return ComPtr<Interface>::adopt(new Object(std::move(function)));
}

}  // namespace kelvo::webview2
