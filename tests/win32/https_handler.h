#pragma once
// Test helper: the https scheme (or another class of the registry, as a file type's) of this Wine
// prefix pointed at a stand-in program.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "test_process.h"

namespace kelvo::test {

// Points a class of this Wine prefix ("https", or a file type's class) at the stand-in while the
// test runs.
class OpenHandler {
 public:
  OpenHandler(const std::wstring& class_name, const std::filesystem::path& program) {
    const std::wstring command = L"\"" + program.wstring() + L"\" \"%1\"";
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (class_name + L"\\shell\\open\\ddeexec").c_str());
    ok_ =
        RegCreateKeyExW(HKEY_CLASSES_ROOT, (class_name + L"\\shell\\open\\command").c_str(), 0,
                        nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) == ERROR_SUCCESS;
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
  ~OpenHandler() {
    if (key_ == nullptr) return;
    if (!previous_.empty())
      RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(previous_.c_str()),
                     static_cast<DWORD>(previous_.size() * sizeof(wchar_t)));
    RegCloseKey(key_);
  }
  OpenHandler(const OpenHandler&) = delete;
  OpenHandler& operator=(const OpenHandler&) = delete;
  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
  std::wstring previous_;
};

// The stand-in program, copied into a fresh folder under `file_name` and registered for the class
// while this lives; it records the command line it is started with into record().
class StandInProgram {
 public:
  StandInProgram(const std::wstring& class_name, const wchar_t* file_name) {
    const auto program = folder_.path() / file_name;
    if (!std::filesystem::copy_file(stand_in_program(), program)) return;
    handler_ = std::make_unique<OpenHandler>(class_name, program);
    SetEnvironmentVariableW(L"KELVO_RECORD_FILE", record_.c_str());
  }
  ~StandInProgram() { SetEnvironmentVariableW(L"KELVO_RECORD_FILE", nullptr); }
  StandInProgram(const StandInProgram&) = delete;
  StandInProgram& operator=(const StandInProgram&) = delete;

  bool ok() const { return handler_ && handler_->ok(); }
  const std::filesystem::path& record() const { return record_; }

 private:
  TempFolder folder_;
  std::filesystem::path record_ = folder_.path() / L"record.txt";
  std::unique_ptr<OpenHandler> handler_;
};

// Addresses of the web open in the stand-in.
class StandInBrowser : public StandInProgram {
 public:
  StandInBrowser() : StandInProgram(L"https", L"browser.exe") {}
};

}  // namespace kelvo::test
