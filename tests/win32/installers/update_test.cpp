// The self-update under Wine, end to end: kelvo-hub 0.2.11 installed with its installer (the
// WebView2 double installed as its loader) finds 0.2.12 offered by the loopback hub, downloads and
// verifies the signed installer, hands over to it and ends; the installer replaces the program and
// starts it again, and the restarted program is 0.2.12.

#include <windows.h>
// after windows.h, which they need
#include <gtest/gtest.h>
#include <msi.h>
#include <tlhelp32.h>

#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/win32/wide_text.h"
#include "folders/folders.h"
#include "https_test_server.h"
#include "installed_program.h"
#include "log_file.h"
#include "test_process.h"
#include "webview2_double_driver.h"
#include "window_finder.h"

namespace kelvo::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kHubUrl[] = KELVO_HUB_URL;
constexpr char kReleasePath[] = "/programm/kelvo-hub-0.2.12";

// One kind of installation: how the old version gets installed, what the hub offers for it.
struct Installation {
  const char* bundle_type;
  const char* platform_key;
  const wchar_t* installer_suffix;
};

void PrintTo(const Installation& kind, std::ostream* out) {
  *out << kind.bundle_type;
}

constexpr Installation kNsis{"nsis", "windows-x86_64-nsis", L"-x86_64-setup.exe"};
constexpr Installation kMsi{"msi", "windows-x86_64-msi", L"-x86_64.msi"};

std::filesystem::path installer_of(const Installation& kind, const std::string& version) {
  return program_folder() / (L"update-" + to_wide(kind.bundle_type)) /
         (L"kelvo-hub-" + to_wide(version) + kind.installer_suffix);
}

// The updater's temporary folders of this release: "Kelvo Hub-0.2.12-updater-<suffix>".
std::vector<std::filesystem::path> updater_temp_folders() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring prefix = L"Kelvo Hub-" + to_wide(kNewVersion) + L"-updater-";
  std::vector<std::filesystem::path> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ignored))
    if (entry.path().filename().wstring().rfind(prefix, 0) == 0) found.push_back(entry.path());
  return found;
}

std::filesystem::path log_file() {
  return testing::log_file_in(*local_data_dir(kAppId));
}

// Ends every process running `program`: after a failed test, a program that an installer started
// and no driver took on would hold the installation and outlive the test.
void end_processes_of(const std::filesystem::path& program) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                    entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH];
    DWORD length = MAX_PATH;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        same_path(std::filesystem::path(std::wstring(image, length)), program)) {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
}

// The processes that one process and everything it starts have run: they all belong to a job of
// their own, whose count keeps every process that ever joined it, however briefly it ran.
class ProcessTree {
 public:
  explicit ProcessTree(DWORD process_id) : job_(CreateJobObjectW(nullptr, nullptr)) {
    HANDLE process = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, process_id);
    joined_ = job_ != nullptr && process != nullptr && AssignProcessToJobObject(job_, process);
    if (process != nullptr) CloseHandle(process);
  }
  ~ProcessTree() {
    if (job_ != nullptr) CloseHandle(job_);
  }
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  bool joined() const { return joined_; }
  // How many processes have run in the tree, the first one included; 0 when it cannot be read.
  DWORD processes() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr))
      return 0;
    return accounting.TotalProcesses;
  }

 private:
  HANDLE job_;
  bool joined_ = false;
};

class SelfUpdate : public ::testing::TestWithParam<Installation> {
 protected:
  void SetUp() override {
    keep_shortcuts_inside_wine();
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    record_webview2_runtime(std::nullopt, kWebView2Version);
    remove_every_installation();
    remove_updater_temp_folders();
    // What earlier runs left in the local data folder: the log this test reads, and the update
    // record with the releases refused before.
    std::error_code ignored;
    std::filesystem::remove(log_file(), ignored);
    std::filesystem::remove(*local_data_dir(kAppId) / L"kelvo-hub-update.json", ignored);
  }
  void TearDown() override {
    end_processes_of(program());
    remove_every_installation();
    remove_updater_temp_folders();
  }

  static void remove_updater_temp_folders() {
    std::error_code ignored;
    for (const auto& folder : updater_temp_folders()) std::filesystem::remove_all(folder, ignored);
  }

  static std::filesystem::path program() { return default_install_folder() / L"kelvo-hub.exe"; }
  bool nsis() const { return std::string(GetParam().bundle_type) == "nsis"; }

  // The version Windows has on record for the installation; empty when there is none, or more
  // than one MSI product.
  std::wstring installed_version() const {
    if (nsis())
      return registry_string(HKEY_CURRENT_USER, nsis_uninstall_key(), L"DisplayVersion")
          .value_or(L"");
    const auto products = installed_products();
    return products.size() == 1 ? product_info(products[0], INSTALLPROPERTY_VERSIONSTRING)
                                : std::wstring();
  }

  void install_old_version() {
    const auto installer = installer_of(GetParam(), kOldVersion);
    ShellStarted install(nsis() ? installer : msiexec(),
                         nsis() ? L"/S" : L"/i \"" + installer.wstring() + L"\" /qn");
    ASSERT_TRUE(install.started());
    ASSERT_EQ(install.wait(120s), 0u);
    ASSERT_EQ(file_version_string(program(), "ProductVersion"), kOldVersion);
    ASSERT_EQ(installed_version(), to_wide(kOldVersion));
    ASSERT_TRUE(std::filesystem::exists(default_install_folder() / L"WebView2Loader.dll"));
  }

  // The hub offers 0.2.12 for the installation's platform key, with `release` as the file and
  // the signature of the genuine installer, or the one in `signature_file`.
  void offer_new_version(testing::HttpsTestServer& hub, const std::string& release,
                         std::filesystem::path signature_file = {}) {
    const auto& kind = GetParam();
    if (signature_file.empty())
      signature_file = installer_of(kind, kNewVersion).wstring() + L".minisig";
    const std::string signature = read_file(signature_file);
    ASSERT_FALSE(signature.empty());
    const json manifest = {{"version", kNewVersion},
                           {"notes", "Testausgabe"},
                           {"platforms",
                            {{kind.platform_key,
                              {{"url", std::string(kHubUrl) + kReleasePath},
                               {"signature", base64_encode(std::string_view(signature))}}}}}};
    hub.respond("/programm/latest.json", 200, manifest.dump());
    hub.respond(kReleasePath, 200, release, "application/octet-stream");
    hub.respond("/api/version", 200, R"({"version":"1.0.0"})");
  }

  // Starts the installed program and lets its loading page finish, which starts the update step.
  void start_installed_program(DoubleDriver& driver) {
    ASSERT_TRUE(driver.start(program()));
    finish_loading_page(driver);
  }

  static void finish_loading_page(DoubleDriver& driver) {
    ASSERT_TRUE(driver.connect());
    ASSERT_TRUE(driver.wait_for_first_document()) << driver.state().dump(1);
    const json completed = driver.request({{"op", "complete_navigation"}});
    ASSERT_EQ(completed["ok"], true) << completed.dump();
  }

  static void close_program(DoubleDriver& driver) {
    HWND window = visible_window_of(driver.process_id(), L"KelvoHubWindow");
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.wait_exit(), 0u);
  }

  // The old program hands over to the installer and ends; the installer starts the program
  // again, which inherited the double's channel through it. Its loading page finishes, and it
  // goes on to the hub.
  static void take_on_restarted_program(DoubleDriver& driver, const std::string& version) {
    ASSERT_EQ(driver.wait_exit(180s), 0u);
    ASSERT_TRUE(driver.connect_next(180s));
    EXPECT_EQ(file_version_string(program(), "ProductVersion"), version);
    ASSERT_TRUE(driver.wait_for_first_document()) << driver.state().dump(1);
    const json completed = driver.request({{"op", "complete_navigation"}});
    ASSERT_EQ(completed["ok"], true) << completed.dump();
    ASSERT_TRUE(driver.wait_for_program_navigation(kHubUrl))
        << driver.state()["web_views"][0]["navigations"].dump(1);
  }

  // What the hub was asked, in order.
  static std::vector<std::string> requests_to(const testing::HttpsTestServer& hub) {
    std::vector<std::string> asked;
    for (const auto& request : hub.requests()) asked.push_back(request.method + " " + request.path);
    return asked;
  }

  // The User-Agent of each probe of the hub.
  static std::vector<std::string> probe_user_agents(const testing::HttpsTestServer& hub) {
    std::vector<std::string> agents;
    for (const auto& request : hub.requests())
      if (request.path == "/api/version") agents.push_back(request.header("User-Agent"));
    return agents;
  }
};

TEST_P(SelfUpdate, ReplacesTheRunningProgramWithTheSignedNewVersionAndStartsIt) {
  install_old_version();
  if (HasFatalFailure()) return;
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  offer_new_version(hub, read_file(installer_of(GetParam(), kNewVersion)));
  DoubleDriver driver;
  ASSERT_TRUE(driver.start(program()));
  ProcessTree started(driver.process_id());
  ASSERT_TRUE(started.joined());
  finish_loading_page(driver);
  if (HasFatalFailure()) return;

  take_on_restarted_program(driver, kNewVersion);
  if (HasFatalFailure()) return;
  EXPECT_EQ(installed_version(), to_wide(kNewVersion));
  // The program and at least the installer it handed over to: the count sees an installer start,
  // which the tampered case relies on.
  EXPECT_GE(started.processes(), 2u);

  // The old program asked for the manifest and the release; the new one found nothing newer and
  // probed the hub as 0.2.12.
  EXPECT_EQ(requests_to(hub), (std::vector<std::string>{
                                  "GET /programm/latest.json", std::string("GET ") + kReleasePath,
                                  "GET /programm/latest.json", "GET /api/version"}));
  const auto agents = probe_user_agents(hub);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_NE(agents[0].find(" KelvoHub/" + std::string(kNewVersion)), std::string::npos)
      << agents[0];

  close_program(driver);
}

// One changed byte: the signature no longer matches, so nothing is written or started; the old
// program logs why and goes on to the hub. "Started" is read from the processes the program ran,
// not from the installation, which a damaged installer would leave unchanged anyway.
TEST_P(SelfUpdate, NeverStartsATamperedInstaller) {
  install_old_version();
  if (HasFatalFailure()) return;
  std::string tampered = read_file(installer_of(GetParam(), kNewVersion));
  ASSERT_GT(tampered.size(), 4096u);
  tampered[tampered.size() / 2] ^= 0x01;
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  offer_new_version(hub, tampered);
  DoubleDriver driver;
  ASSERT_TRUE(driver.start(program()));
  // Joined before the update step begins, which waits for the loading page below.
  ProcessTree started(driver.process_id());
  ASSERT_TRUE(started.joined());
  finish_loading_page(driver);
  if (HasFatalFailure()) return;

  const bool reached_hub = driver.wait_for_program_navigation(kHubUrl, 120s);
  // The program alone ever ran: no installer, not even one that would refuse its own damaged
  // file at once, as an NSIS installer does.
  EXPECT_EQ(started.processes(), 1u);
  ASSERT_TRUE(reached_hub) << driver.state()["web_views"][0]["navigations"].dump(1);
  const auto agents = probe_user_agents(hub);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_NE(agents[0].find(" KelvoHub/" + std::string(kOldVersion)), std::string::npos)
      << agents[0];
  const std::string log = read_file(log_file());
  EXPECT_NE(log.find("Update " + std::string(kNewVersion) + ": "), std::string::npos) << log;
  EXPECT_TRUE(updater_temp_folders().empty());
  EXPECT_EQ(file_version_string(program(), "ProductVersion"), kOldVersion);
  EXPECT_EQ(installed_version(), to_wide(kOldVersion));

  close_program(driver);
}

// A signed release whose installer puts back the version it was to replace: the restarted
// program reports that once, and never downloads or hands over that release again.
class BrokenRelease : public SelfUpdate {};

TEST_P(BrokenRelease, IsReportedOnceByTheRestartedProgramAndNotTriedAgain) {
  install_old_version();
  if (HasFatalFailure()) return;
  const auto old_installer = installer_of(GetParam(), kOldVersion);
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  offer_new_version(hub, read_file(old_installer),
                    old_installer.wstring() + L".as-" + to_wide(kNewVersion) + L".minisig");
  DoubleDriver driver;
  start_installed_program(driver);
  if (HasFatalFailure()) return;

  take_on_restarted_program(driver, kOldVersion);
  if (HasFatalFailure()) return;

  // One download: the restarted program found the same release offered and left it alone.
  EXPECT_EQ(requests_to(hub), (std::vector<std::string>{
                                  "GET /programm/latest.json", std::string("GET ") + kReleasePath,
                                  "GET /programm/latest.json", "GET /api/version"}));
  const std::string log = read_file(log_file());
  const std::string reported = "Update " + std::string(kNewVersion) +
                               ": the installed program reports version " + kOldVersion;
  const auto first = log.find(reported);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(reported, first + 1), std::string::npos) << log;

  close_program(driver);
}

// The same update with a real engine behind the double (its Chromium mode): the loading page's
// own run finds 0.2.12, the installer replaces the program and starts it, and the restarted
// program, which inherited the mode through the installer, shows the hub's page.
class SelfUpdateInChromium : public SelfUpdate {};

TEST_P(SelfUpdateInChromium, EndsOnTheHubsPageAsTheNewVersion) {
  install_old_version();
  if (HasFatalFailure()) return;
  testing::HttpsTestServer hub(KELVO_HUB_PORT);
  offer_new_version(hub, read_file(installer_of(GetParam(), kNewVersion)));
  hub.respond("/", 200,
              "<!doctype html><meta charset=\"utf-8\"><title>Hub</title><h1>Hub-Startseite</h1>",
              "text/html");
  const std::string port = read_file(KELVO_CHROMIUM_ADAPTER_PORT_FILE);
  ASSERT_FALSE(port.empty());
  DoubleDriver driver;
  ASSERT_TRUE(driver.start(program(), {},
                           {{L"KELVO_WEBVIEW2_DOUBLE_CHROMIUM", L"127.0.0.1:" + to_wide(port)}}));
  ASSERT_TRUE(driver.connect());
  ASSERT_EQ(driver.wait_exit(180s), 0u);
  ASSERT_TRUE(driver.connect_next(180s));
  EXPECT_EQ(file_version_string(program(), "ProductVersion"), kNewVersion);

  const auto shown = [&] {
    const json seen = driver.request({{"op", "page"}, {"request", {{"op", "seen"}}}});
    for (const auto& page : seen.value("seen", json::array()))
      if (page.value("url", std::string()).rfind(kHubUrl, 0) == 0 &&
          page.value("text", std::string()).find("Hub-Startseite") != std::string::npos)
        return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!shown() && std::chrono::steady_clock::now() < deadline) Sleep(200);
  ASSERT_TRUE(shown()) << driver.state().dump(1);
  const auto agents = probe_user_agents(hub);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_NE(agents[0].find(" KelvoHub/" + std::string(kNewVersion)), std::string::npos)
      << agents[0];
  close_program(driver);
}

INSTANTIATE_TEST_SUITE_P(Nsis, SelfUpdateInChromium, ::testing::Values(kNsis),
                         [](const auto& instance) {
                           return std::string(instance.param.bundle_type);
                         });

INSTANTIATE_TEST_SUITE_P(Nsis, BrokenRelease, ::testing::Values(kNsis), [](const auto& instance) {
  return std::string(instance.param.bundle_type);
});

INSTANTIATE_TEST_SUITE_P(Installers, SelfUpdate, ::testing::Values(kNsis, kMsi),
                         [](const auto& instance) {
                           return std::string(instance.param.bundle_type);
                         });

}  // namespace
}  // namespace kelvo::test
