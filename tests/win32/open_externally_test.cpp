#include <gtest/gtest.h>

#include <string>

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_desktop.h"
#include "test_process.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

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

TEST(OpenExternally, HttpsAddressReachesTheRegisteredHandlerWithoutWaiting) {
  test::TempFolder folder;
  const auto handler_program = folder.path() / L"browser.exe";
  ASSERT_TRUE(std::filesystem::copy_file(test::stand_in_program(), handler_program));
  HttpsHandler handler(handler_program);
  ASSERT_TRUE(handler.ok());
  const auto record = folder.path() / L"record.txt";
  SetEnvironmentVariableW(L"KELVO_RECORD_FILE", record.c_str());
  // The handler takes its time; the shell must not.
  SetEnvironmentVariableW(L"KELVO_STAND_IN_SLEEP_MS", L"3000");

  const std::string url = "https://hub.example/seite?a=1&b=zwei%20drei#teil";
  const auto before = std::chrono::steady_clock::now();
  open_externally(url);
  const auto took = std::chrono::steady_clock::now() - before;
  SetEnvironmentVariableW(L"KELVO_RECORD_FILE", nullptr);
  SetEnvironmentVariableW(L"KELVO_STAND_IN_SLEEP_MS", nullptr);

  EXPECT_LT(took, 2500ms);
  EXPECT_FALSE(std::filesystem::exists(record));
  ASSERT_TRUE(test::wait_for_file(record, 30s));
  const auto got = test::read_lines(record);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], url);
}

}  // namespace
}  // namespace kelvo
