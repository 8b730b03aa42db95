/*
 * Keeps the process-wide state of the double and the helpers its COM objects share. start() reads
 * the settings from environment variables once. adopt_ui_thread() creates a message-only window on
 * the calling thread and post() sends tasks to that window, so until a thread is adopted nothing
 * can be posted and check_ui_thread() refuses every call. DoubleObject moves the counters behind
 * live_count(), violation() collects breaches under Engine::mutex, and report() joins both as JSON
 * for the end of the process.
 */
#include "double_engine.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/win32/wide_text.h"
#include "double_control.h"

namespace kelvo::webview2::fake {
namespace {

constexpr UINT kRunTask = WM_APP + 7;
constexpr wchar_t kQueueClass[] = L"KelvoWebView2DoubleQueue";

// Gives an empty string both for an unset variable and for one too long: when the buffer is too
// small the call returns the size needed, so values up to 2047 characters get through.
std::wstring variable(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 2048);
  return length == 0 || length >= 2048 ? std::wstring() : std::wstring(buffer, length);
}

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes back the ownership post() gave up, so the task and what it captured are freed after it
    // has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HMODULE this_module() {
  HMODULE module = nullptr;
  // Looks the module up by the address of its own code, since a null name would give the program's
  // executable. The reference count stays as it was, so no FreeLibrary is owed.
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&queue_proc), &module);
  return module;
}

}  // namespace

// The names must stand in the order of Kind. The assertion catches a missing or extra name, but
// not two that changed places.
const char* kind_name(Kind kind) {
  static constexpr const char* names[] = {
      "ICoreWebView2Environment",
      "ICoreWebView2Controller",
      "ICoreWebView2",
      "ICoreWebView2Settings",
      "ICoreWebView2NavigationStartingEventArgs",
      "ICoreWebView2NavigationCompletedEventArgs",
      "ICoreWebView2WebMessageReceivedEventArgs",
      "ICoreWebView2WebResourceRequestedEventArgs",
      "ICoreWebView2WebResourceRequest",
      "ICoreWebView2WebResourceResponse",
      "ICoreWebView2HttpRequestHeaders",
      "ICoreWebView2HttpResponseHeaders",
      "ICoreWebView2HttpHeadersCollectionIterator",
      "ICoreWebView2Deferral",
      "ICoreWebView2NewWindowRequestedEventArgs",
      "ICoreWebView2ProcessFailedEventArgs",
      "ICoreWebView2ScriptDialogOpeningEventArgs",
      "ICoreWebView2ContextMenuRequestedEventArgs",
      "ICoreWebView2ContextMenuItem",
      "ICoreWebView2ContextMenuItemCollection",
      "ICoreWebView2ContextMenuTarget",
      "ICoreWebView2AcceleratorKeyPressedEventArgs",
      "ICoreWebView2PermissionRequestedEventArgs",
      "ICoreWebView2DownloadStartingEventArgs",
      "ICoreWebView2DownloadOperation",
      "ICoreWebView2DevToolsProtocolEventReceiver",
      "ICoreWebView2DevToolsProtocolEventReceivedEventArgs",
  };
  static_assert(std::size(names) == static_cast<std::size_t>(Kind::count));
  return names[static_cast<std::size_t>(kind)];
}

std::atomic<long>& live_count(Kind kind) {
  // Plain atomics: read at process exit, when no lock can be trusted.
  static std::array<std::atomic<long>, static_cast<std::size_t>(Kind::count)> counts{};
  return counts[static_cast<std::size_t>(kind)];
}

bool WebViewModel::setting(const std::string& name) const {
  for (const auto& [key, value] : settings)
    if (key == name) return value;
  return false;
}

Engine& Engine::get() {
  // Never destroyed: COM objects and the exit report may outlive static destruction.
  static Engine* engine = new Engine();
  return *engine;
}

void Engine::start() {
  std::call_once(started_, [this] {
    // Objects of this DLL may live until the process ends; it must never be unloaded.
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&queue_proc), &pinned);
    runtime_missing_ = variable(L"KELVO_WEBVIEW2_DOUBLE_RUNTIME") == L"missing";
    report_path_ = variable(L"KELVO_WEBVIEW2_DOUBLE_REPORT");
    refused_response_status_ = _wtoi(variable(L"KELVO_WEBVIEW2_DOUBLE_REFUSE_STATUS").c_str());
    // Read as a signed decimal number, so E_FAIL is written -2147467259; the form 0x80004005 would
    // stop at the x and give 0, which means no failure.
    controller_failure_ = _wtoi(variable(L"KELVO_WEBVIEW2_DOUBLE_CONTROLLER_FAILS").c_str());
    chromium_address_ = to_utf8(variable(L"KELVO_WEBVIEW2_DOUBLE_CHROMIUM"));
    const std::wstring control = variable(L"KELVO_WEBVIEW2_DOUBLE_CONTROL");
    if (!control.empty()) start_control_channel(to_utf8(control));
  });
}

// The first call decides; later ones return at once, whichever thread they come from. Tasks run
// while the adopting thread pumps its messages.
void Engine::adopt_ui_thread() {
  if (ui_window_ != nullptr) return;
  WNDCLASSEXW queue_class{};
  queue_class.cbSize = sizeof(queue_class);
  queue_class.lpfnWndProc = queue_proc;
  queue_class.hInstance = this_module();
  queue_class.lpszClassName = kQueueClass;
  RegisterClassExW(&queue_class);
  ui_window_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               this_module(), nullptr);
  ui_thread_ = GetCurrentThreadId();
}

bool Engine::post(std::function<void()> task) {
  if (ui_window_ == nullptr) return false;
  auto* owned = new std::function<void()>(std::move(task));
  // On success queue_proc owns the task. Otherwise it is deleted below without having run, and the
  // caller learns that from the false.
  if (PostMessageW(ui_window_, kRunTask, 0, reinterpret_cast<LPARAM>(owned))) return true;
  delete owned;
  return false;
}

// Takes the mutex, which is not recursive, so the caller must not hold it. The same goes for
// check_ui_thread() and not_provided(), which end up here.
void Engine::violation(std::string text) {
  std::fprintf(stderr, "webview2 double: %s\n", text.c_str());
  std::lock_guard lock(mutex);
  violations.push_back(std::move(text));
}

HRESULT Engine::check_ui_thread(const char* method) {
  if (on_ui_thread()) return S_OK;
  violation(std::string(method) + " called off the UI thread");
  return RPC_E_WRONG_THREAD;
}

// Takes no lock, so the caller must keep web_views from changing meanwhile.
std::shared_ptr<WebViewModel> Engine::current_web_view() {
  for (auto it = web_views.rbegin(); it != web_views.rend(); ++it)
    if (!(*it)->closed) return *it;
  return nullptr;
}

std::string Engine::report() const {
  nlohmann::json alive = nlohmann::json::object();
  for (std::size_t i = 0; i < static_cast<std::size_t>(Kind::count); ++i) {
    const long count = live_count(static_cast<Kind>(i)).load();
    // Kinds with no live object are left out, so a full release gives "alive":{}, the text
    // write_report_at_exit() searches for.
    if (count != 0) alive[kind_name(static_cast<Kind>(i))] = count;
  }
  nlohmann::json report{{"alive", alive}};
  // The violations are copied only if no thread that died holding the lock keeps it.
  auto& self = const_cast<Engine&>(*this);
  if (self.mutex.try_lock()) {
    report["violations"] = violations;
    self.mutex.unlock();
  }
  return report.dump();
}

void Engine::write_report_at_exit() const {
  const std::string text = report() + "\n";
  if (text.find("\"alive\":{}") == std::string::npos)
    std::fprintf(stderr, "webview2 double: objects not released: %s", text.c_str());
  if (report_path_.empty()) return;
  // Plain file calls: this runs while the process ends, inside the loader's lock.
  HANDLE file = CreateFileW(report_path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string narrow(LPCWSTR text) {
  return text != nullptr ? to_utf8(text) : std::string();
}

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = co_task_copy(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT copy_out(const std::string& text, LPWSTR* out) {
  return copy_out(to_wide(text), out);
}

HRESULT copy_bool(bool value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT not_provided(const char* method) {
  Engine::get().violation(std::string(method) + " is not provided by the double");
  return E_NOTIMPL;
}

// Greedy matching that returns to the latest star after a mismatch and lets it take one more
// character. For a*c against abcbc the star first takes b and c matches, but text is left over;
// the star then takes bc and bcb in turn, until the last c ends both strings.
bool wildcard_match(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the pattern must be too: ab* matches ab, while ab? does not.
  return p == pattern.size();
}

}  // namespace kelvo::webview2::fake
