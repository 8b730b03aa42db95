// Two figures for a 100 MB release signed in the default (prehashed) mode:
//  - CPU time to verify it: our check (the file mapped, then verify_release) against
//    `minisign -V` on the same file and signature; the median of several interleaved runs.
//  - Peak memory of download_release (download from a loopback HTTPS server plus verification)
//    above the process's baseline, against the file's size. The client runs in a child process
//    forked before the server and the file exist, so neither is counted.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "https_test_server.h"
#include "updater/download_and_install.h"
#include "updater/minisign_sign.h"
#include "updater/verify_release.h"

namespace {

namespace fs = std::filesystem;
using kelvo::Release;

constexpr std::size_t kReleaseSize = 100u * 1000 * 1000;
constexpr int kRuns = 7;
constexpr const char* kMinisign = "/usr/bin/minisign";

double cpu_seconds_of_this_process() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

// CPU time (user + system) of one `minisign -V` run, or a negative value when it failed.
double minisign_verify_seconds(const fs::path& pub, const fs::path& file, const fs::path& sig) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    execl(kMinisign, kMinisign, "-V", "-q", "-p", pub.c_str(), "-m", file.c_str(), "-x",
          sig.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// Maps the file and verifies it with the program's check: like minisign, it reads the file from
// the page cache once, without filling a fresh 100 MB buffer first.
double our_verify_seconds(const fs::path& file, const std::string& signature,
                          const std::string& pubkey, bool& ok) {
  const double start = cpu_seconds_of_this_process();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const auto size = static_cast<std::size_t>(fs::file_size(file));
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) {
    ok = false;
    return 0;
  }
  madvise(mapped, size, MADV_SEQUENTIAL);
  const std::span data(static_cast<const std::uint8_t*>(mapped), size);
  ok = kelvo::verify_release(data, signature, pubkey, "0.2.12", false).ok();
  munmap(mapped, size);
  return cpu_seconds_of_this_process() - start;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

void print_row(const std::string& figure, const std::string& ours, const std::string& reference,
               double ratio, double target) {
  std::printf("KELVO_BENCH\t%s\t%s\t%s\t%.2fx\t<= %.2fx\t%s\n", figure.c_str(), ours.c_str(),
              reference.c_str(), ratio, target, ratio <= target ? "yes" : "no");
  std::fflush(stdout);
}

// A value with its unit, e.g. "106.6 MB".
std::string text_of(double value, int decimals, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
  return text;
}

std::vector<std::uint8_t> release_bytes() {
  std::vector<std::uint8_t> data(kReleaseSize);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& byte : data) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  return data;
}

// The child: waits for the release's address, downloads and verifies it, reports its memory.
[[noreturn]] void download_child(int from_parent, int to_parent) {
  std::string message;
  char buffer[4096];
  for (ssize_t n; (n = read(from_parent, buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  std::istringstream fields(message);
  Release release;
  std::getline(fields, release.download_url);
  std::getline(fields, release.signature);
  std::getline(fields, release.pubkey);
  release.version = "0.2.12";
  release.extra_trusted_cert_pem = kelvo::testing::HttpsTestServer::certificate_pem();

  const long baseline = status_kib("VmRSS");
  auto file = kelvo::download_release(release, nullptr, nullptr);
  const long peak = status_kib("VmHWM");
  const std::string answer =
      file.ok() ? std::to_string(peak - baseline) + "\n" : "error " + file.error().text() + "\n";
  if (write(to_parent, answer.data(), answer.size()) < 0) _exit(2);
  _exit(0);
}

}  // namespace

int main() {
  // Fork the download client first, while this process is still small.
  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 2;
  const pid_t client = fork();
  if (client == 0) {
    close(to_child[1]);
    close(from_child[0]);
    download_child(to_child[0], from_child[1]);
  }
  close(to_child[0]);
  close(from_child[1]);

  const auto keys = kelvo::generate_minisign_key_pair();
  const auto data = release_bytes();
  const auto signature = kelvo::sign_minisign(keys, data, kelvo::SignatureAlgorithm::Prehashed,
                                              "timestamp:1\tfile:kelvo-hub\tversion:0.2.12",
                                              "signature from bench key");
  const std::string signature_text = kelvo::signature_file(signature);
  const std::string pubkey_text = kelvo::public_key_file(keys.public_key);
  const std::string signature_base64 = kelvo::base64_encode(signature_text);
  const std::string pubkey_base64 = kelvo::base64_encode(pubkey_text);
  bool all_met = true;

  // Memory: serve the release and let the child fetch it.
  {
    const std::string body(data.begin(), data.end());
    kelvo::testing::HttpsTestServer server;
    server.on("/release", [&body](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          body.size(), "application/octet-stream",
          [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
          });
    });
    const std::string message =
        server.url("/release") + "\n" + signature_base64 + "\n" + pubkey_base64 + "\n";
    if (write(to_child[1], message.data(), message.size()) < 0) return 2;
    close(to_child[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(from_child[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
    waitpid(client, nullptr, 0);
    if (answer.rfind("error", 0) == 0 || answer.empty()) {
      std::fprintf(stderr, "download failed: %s\n", answer.c_str());
      std::printf("KELVO_BENCH\tpeak memory, download + verify 100 MB\t-\t-\t-\t<= 1.15x\tno\n");
      all_met = false;
    } else {
      const double grown_mb = std::strtod(answer.c_str(), nullptr) * 1024.0 / 1e6;
      const double file_mb = static_cast<double>(kReleaseSize) / 1e6;
      const double ratio = grown_mb / file_mb;
      print_row("peak memory above baseline, download + verify 100 MB", text_of(grown_mb, 1, "MB"),
                text_of(file_mb, 1, "MB (file)"), ratio, 1.15);
      all_met = all_met && ratio <= 1.15;
    }
  }

  // Time: our verification against minisign -V on the same files.
  if (access(kMinisign, X_OK) != 0) {
    std::fprintf(stderr, "minisign is not installed; the verification figure is skipped\n");
    std::printf("KELVO_BENCH\tverify 100 MB prehashed vs minisign -V\t-\t-\t-\t<= 1.00x\tno\n");
    return 1;
  }
  char folder_template[] = "/tmp/kelvo-bench-verify-XXXXXX";
  const fs::path folder = mkdtemp(folder_template);
  const fs::path file = folder / "kelvo-hub", sig = folder / "kelvo-hub.minisig",
                 pub = folder / "kelvo.pub";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::ofstream(sig, std::ios::binary) << signature_text;
  std::ofstream(pub, std::ios::binary) << pubkey_text;

  std::vector<double> ours, theirs;
  bool verified = true;
  for (int run = 0; run < kRuns; ++run) {
    bool ok = false;
    ours.push_back(our_verify_seconds(file, signature_base64, pubkey_base64, ok));
    verified = verified && ok;
    theirs.push_back(minisign_verify_seconds(pub, file, sig));
  }
  fs::remove_all(folder);
  const bool minisign_ok =
      std::all_of(theirs.begin(), theirs.end(), [](double s) { return s > 0; });
  if (!verified || !minisign_ok) {
    std::fprintf(stderr, "verification failed (ours %d, minisign %d)\n", verified, minisign_ok);
    std::printf("KELVO_BENCH\tverify 100 MB prehashed vs minisign -V\t-\t-\t-\t<= 1.00x\tno\n");
    return 1;
  }
  const double ratio = median(ours) / median(theirs);
  print_row("verify 100 MB prehashed (CPU, file mapped) vs minisign -V",
            text_of(median(ours) * 1e3, 0, "ms"), text_of(median(theirs) * 1e3, 0, "ms"), ratio,
            1.0);
  all_met = all_met && ratio <= 1.0;
  return all_met ? 0 : 1;
}
