#pragma once
// WebView2Loader.dll, loaded at run time from the program's own folder (the installers put it
// beside the program), and the ways reaching the engine through it can fail.

#include <windows.h>

#include <filesystem>
#include <string>
#include <variant>

#include "platform/win32/webview2/webview2_interfaces.h"

namespace kelvo::webview2 {

inline constexpr wchar_t kLoaderFileName[] = L"WebView2Loader.dll";

// Why the engine could not be reached, and the failure code of the step that failed.
struct StartFailure {
  enum class Step { load_loader, find_export, create_environment };
  Step step;
  HRESULT code;  // for the first two steps, HRESULT_FROM_WIN32 of the system's error
  bool operator==(const StartFailure&) const = default;
};

// A technical English description, for the start's fatal message and the log.
std::string describe(const StartFailure& failure);

class Loader {
 public:
  // Loads `folder`/WebView2Loader.dll and finds its two exports.
  static std::variant<Loader, StartFailure> load(const std::filesystem::path& folder);
  // The same from the folder of this process's executable.
  static std::variant<Loader, StartFailure> load_beside_program();

  Loader(Loader&& other) noexcept;
  Loader& operator=(Loader&& other) noexcept;
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;
  // Unloads the DLL: keep the loader longer than every object the environment handed out.
  ~Loader();

  // CreateCoreWebView2EnvironmentWithOptions with the installed runtime (no browser folder). A
  // failure returned here means the handler is never called.
  HRESULT create_environment(
      const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;
  // GetAvailableCoreWebView2BrowserVersionString: the installed runtime's version.
  HRESULT browser_version(std::wstring& version) const;

 private:
  Loader() = default;

  HMODULE module_ = nullptr;
  CreateCoreWebView2EnvironmentWithOptionsFunction create_environment_ = nullptr;
  GetAvailableCoreWebView2BrowserVersionStringFunction browser_version_ = nullptr;
};

}  // namespace kelvo::webview2
