#include "platform/win32/webview2/webview2_loader.h"

#include <cstdio>
#include <utility>

#include "base/win32/wide_text.h"
#include "platform/win32/com_ptr.h"

namespace kelvo::webview2 {
namespace {

// Call this straight after the failing Win32 call, since a later call may overwrite the thread's
// last error.
HRESULT last_error_code() {
  return HRESULT_FROM_WIN32(GetLastError());
}

std::string system_message(HRESULT code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // If the system has no text for the code, length is 0 and text stays null, so the message is
  // empty; LocalFree accepts null.
  std::wstring message(text != nullptr ? text : L"", length);
  LocalFree(text);
  // Trailing line breaks and full stops go so that code_text can append the number: 0x8007007E
  // gives "The specified module could not be found (0x8007007E)" on an English system.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  return to_utf8(message);
}

std::string code_text(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(code));
  const auto message = system_message(code);
  return message.empty() ? std::string(hex) : message + " (" + hex + ")";
}

std::filesystem::path executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length proves the path is
    // complete. Otherwise the buffer doubles, 260 to 520 to 1040, and the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string describe(const StartFailure& failure) {
  switch (failure.step) {
    case StartFailure::Step::load_loader:
      return "WebView2Loader.dll cannot be loaded: " + code_text(failure.code);
    case StartFailure::Step::find_export:
      return std::string("WebView2Loader.dll has no usable ") + kCreateEnvironmentExport + ": " +
             code_text(failure.code);
    case StartFailure::Step::create_environment:
      break;
  }
  return "the WebView2 environment cannot be created: " + code_text(failure.code);
}

std::variant<Loader, StartFailure> Loader::load(const std::filesystem::path& folder) {
  const auto path = folder / kLoaderFileName;
  Loader loader;
  // The full path, so no other folder on the search path can supply the DLL.
  loader.module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // The error code is read while building the return value, before the local loader's destructor
  // can call FreeLibrary and disturb it. The same order matters for both export lookups below.
  if (loader.module_ == nullptr)
    return StartFailure{StartFailure::Step::load_loader, last_error_code()};
  loader.create_environment_ = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader.module_, kCreateEnvironmentExport)));
  if (loader.create_environment_ == nullptr)
    return StartFailure{StartFailure::Step::find_export, last_error_code()};
  loader.browser_version_ = reinterpret_cast<GetAvailableCoreWebView2BrowserVersionStringFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader.module_, kBrowserVersionExport)));
  if (loader.browser_version_ == nullptr)
    return StartFailure{StartFailure::Step::find_export, last_error_code()};
  return loader;
}

std::variant<Loader, StartFailure> Loader::load_beside_program() {
  return load(executable_folder());
}

// Emptying the source keeps its destructor from unloading the DLL that the new object now uses.
Loader::Loader(Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_environment_(std::exchange(other.create_environment_, nullptr)),
      browser_version_(std::exchange(other.browser_version_, nullptr)) {}

Loader& Loader::operator=(Loader&& other) noexcept {
  // Self-assignment must be skipped, or the module would be freed while still in use.
  if (this != &other) {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = std::exchange(other.module_, nullptr);
    create_environment_ = std::exchange(other.create_environment_, nullptr);
    browser_version_ = std::exchange(other.browser_version_, nullptr);
  }
  return *this;
}

Loader::~Loader() {
  if (module_ != nullptr) FreeLibrary(module_);
}

HRESULT Loader::create_environment(
    const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // The pointer is null in a moved-from Loader, which therefore reports E_UNEXPECTED instead of
  // calling through null.
  if (create_environment_ == nullptr) return E_UNEXPECTED;
  return create_environment_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(),
                             options, handler);
}

HRESULT Loader::browser_version(std::wstring& version) const {
  if (browser_version_ == nullptr) return E_UNEXPECTED;
  CoTaskString text;
  const HRESULT result = browser_version_(nullptr, text.put());
  // On failure the caller's string keeps its previous contents.
  if (SUCCEEDED(result)) version = text.view();
  return result;
}

}  // namespace kelvo::webview2
