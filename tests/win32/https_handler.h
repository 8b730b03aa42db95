#pragma once
// Test helper: the https scheme of this Wine prefix pointed at a stand-in program.

#include <windows.h>

#include <filesystem>
#include <string>

namespace kelvo::test {

// Points the https scheme of this Wine prefix at the stand-in while the test runs.
class HttpsHandler {
 public:
  explicit HttpsHandler(const std::filesystem::path& program) {
    const std::wstring command = L"\"" + program.wstring() + L"\" \"%1\"";
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\ddeexec");
    ok_ = RegCreateKeyExW(HKEY_CLASSES_ROOT, L"https\\shell\\open\\command", 0, nullptr, 0,
                          KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    wchar_t old[1024];
    DWORD size = sizeof(old);
    if (RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) ==
        ERROR_SUCCESS)
      previous_.assign(old, size / sizeof(wchar_t));
    ok_ =
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~HttpsHandler() {
    if (key_ == nullptr) return;
    if (!previous_.empty())
      RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_.c_str()),
                     static_cast<DWORD>(previous_.size() * sizeof(wchar_t)));
    RegCloseKey(key_);
  }
  HttpsHandler(const HttpsHandler&) = delete;
  HttpsHandler& operator=(const HttpsHandler&) = delete;
  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
  std::wstring previous_;
};

}  // namespace kelvo::test
