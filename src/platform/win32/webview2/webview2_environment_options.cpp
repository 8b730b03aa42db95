/*
 * Wraps a plain EnvironmentOptionValues in a COM object whose getters copy values out and whose
 * setters overwrite them. Strings leave as CoTaskMemAlloc copies for the caller to free and are
 * copied on the way in, so neither side depends on the other's buffer.
 */
#include "platform/win32/webview2/webview2_environment_options.h"

#include <utility>

#include "platform/win32/com_object.h"

namespace kelvo::webview2 {
namespace {

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  // An empty text still gets room for its terminator, (0 + 1) * 2 = 2 bytes, so null here does
  // mean out of memory.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_in(LPCWSTR text, std::wstring& into) {
  // Constructing a wstring from null is undefined, so null is stored as empty.
  into = text != nullptr ? text : L"";
  return S_OK;
}

// No further bases are named, so QueryInterface refuses any options interface but this one and
// IUnknown.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(EnvironmentOptionValues values) : values_(std::move(values)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(values_.additional_browser_arguments, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    return copy_in(value, values_.additional_browser_arguments);
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(values_.language, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    return copy_in(value, values_.language);
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(values_.target_compatible_browser_version, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    return copy_in(value, values_.target_compatible_browser_version);
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = values_.allow_single_sign_on_using_os_primary_account ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    // Any nonzero BOOL counts as true: 5 put in comes back as TRUE, which is 1.
    values_.allow_single_sign_on_using_os_primary_account = allow != FALSE;
    return S_OK;
  }

 private:
  EnvironmentOptionValues values_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(EnvironmentOptionValues values) {
  // The new object already counts one reference. The ComPtr constructor would raise that to two,
  // and the object would never be deleted.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(std::move(values)));
}

}  // namespace kelvo::webview2
