#pragma once
// Test helper for downloads: the user's download folder pointed at a fresh folder, and PDF files
// opened by a stand-in, while the test runs (in this Wine prefix).

#include <windows.h>

#include <filesystem>
#include <string>

#include "https_handler.h"
#include "test_process.h"

namespace kelvo::test {

// A registry value set while this lives, and put back (or removed) after.
class RegistryValue {
 public:
  RegistryValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
      : name_(name != nullptr ? name : L"") {
    ok_ = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                          nullptr) == ERROR_SUCCESS;
    if (!ok_) return;
    wchar_t old[2048];
    DWORD size = sizeof(old);
    DWORD type = 0;
    had_ = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
           ERROR_SUCCESS;
    if (had_) {
      previous_type_ = type;
      previous_.assign(reinterpret_cast<const char*>(old), size);
    }
    ok_ = RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~RegistryValue() {
    if (key_ == nullptr) return;
    const wchar_t* name = name_.empty() ? nullptr : name_.c_str();
    if (had_)
      RegSetValueExW(key_, name, 0, previous_type_, reinterpret_cast<const BYTE*>(previous_.data()),
                     static_cast<DWORD>(previous_.size()));
    else
      RegDeleteValueW(key_, name);
    RegCloseKey(key_);
  }
  RegistryValue(const RegistryValue&) = delete;
  RegistryValue& operator=(const RegistryValue&) = delete;
  bool ok() const { return ok_; }

 private:
  std::wstring name_;
  HKEY key_ = nullptr;
  bool ok_ = false;
  bool had_ = false;
  DWORD previous_type_ = REG_SZ;
  std::string previous_;
};

// The user's download folder, as Windows names it to programs, is a fresh folder.
class DownloadFolder {
 public:
  DownloadFolder()
      : value_(HKEY_CURRENT_USER,
               L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
               L"{374DE290-123F-4565-9164-39C4925E467B}", folder_.path().wstring()) {}
  bool ok() const { return value_.ok(); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  RegistryValue value_;
};

// PDF files open in the stand-in program, which records the command line it is started with into
// record().
class StandInPdfViewer {
 public:
  bool ok() const { return type_.ok() && program_.ok(); }
  const std::filesystem::path& record() const { return program_.record(); }

 private:
  static constexpr wchar_t kClass[] = L"KelvoHubTest.Pdf";
  RegistryValue type_{HKEY_CLASSES_ROOT, L".pdf", nullptr, kClass};
  StandInProgram program_{kClass, L"viewer.exe"};
};

}  // namespace kelvo::test
