#include "updater/download_and_install.h"

#include <algorithm>
#include <fstream>

#include "net/http_client.h"
#include "updater/installer_kind.h"
#include "updater/updater_temp_folder.h"
#include "updater/verify_release.h"
#include "updater/zip_extract.h"

namespace kelvo {
namespace {

// A bogus Content-Length must not make us reserve absurd amounts up front.
constexpr std::uint64_t kMaxReservation = std::uint64_t{1} << 30;

bool is_elf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) &&
         detect_installer_kind(std::span(reinterpret_cast<const std::uint8_t*>(magic),
                                         sizeof magic)) == InstallerKind::Elf;
}

// The archive's program: the first regular file at the top of the folder (by name) that is ELF.
std::optional<std::filesystem::path> find_program(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    if (is_elf(file)) return file;
  }
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return Error("could not read " + file.string() + ": " + error.message());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return Error("could not read " + file.string());
  }
  return bytes;
}

Result<void> install_from_zip(std::span<const std::uint8_t> archive, const Release& release,
                              const InstallTarget& target) {
  Result<std::vector<std::uint8_t>> program_bytes = Error("");
  {
    auto folder =
        UpdaterTempFolder::create(target.temp_parent, target.product_name, release.version);
    if (!folder.ok()) return folder.error();
    auto extracted = extract_zip(archive, folder->path());
    if (!extracted.ok()) return extracted;
    const auto program = find_program(folder->path());
    if (!program) return Error("binary for the current target not found in the archive");
    program_bytes = read_file(*program);
    // The folder goes here: once the new program runs in this process, nobody would remove it.
  }
  if (!program_bytes.ok()) return program_bytes.error();
  return replace_and_restart(*program_bytes, release_id(release), target.self_replace);
}

}  // namespace

Result<std::vector<std::uint8_t>> download_release(const Release& release,
                                                   const DownloadChunkCallback& on_chunk,
                                                   const DownloadFinishCallback& on_finish) {
  Headers headers = release.headers;
  if (!find_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");

  HttpClientOptions options;
  options.user_agent = std::string(kUpdaterUserAgent);
  options.total_timeout = std::nullopt;  // a large release on a slow line may take long
  options.stall_limit = kDownloadStallLimit;
  options.body_limit = release.size_limit;
  options.accept_invalid_certs = release.accept_invalid_certs;
  options.accept_invalid_hostnames = release.accept_invalid_hostnames;
  options.extra_trusted_cert_pem = release.extra_trusted_cert_pem;
  auto client = HttpClient::create(std::move(options));
  if (!client.ok()) return client.error();

  std::vector<std::uint8_t> buffer;
  std::optional<std::uint64_t> total;
  bool success_status = false;
  auto head = client->get(
      release.download_url, headers,
      [&](const HttpResponseHead& response) {
        success_status = response.status >= 200 && response.status <= 299;
        if (!success_status) return false;
        total = response.content_length;
        if (total) buffer.reserve(static_cast<std::size_t>(std::min(*total, kMaxReservation)));
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        if (on_chunk) on_chunk(piece.size(), total);
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        return true;
      });
  if (!head.ok()) return head.error();
  if (!success_status) {
    std::string status = std::to_string(head->status);
    if (!head->reason.empty()) status += " " + head->reason;
    return Error("`Download request failed with status: " + status + "`");
  }
  if (on_finish) on_finish();

  auto verified = verify_release(buffer, release.signature, release.pubkey, release.version,
                                 release.require_signed_version);
  if (!verified.ok()) return verified.error();
  return buffer;
}

Result<InstallTarget> current_install_target(std::string product_name,
                                             std::filesystem::path data_folder,
                                             std::function<void()> before_exit) {
  auto steps = current_process_steps(std::move(data_folder), std::move(before_exit));
  if (!steps.ok()) return steps.error();
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) return Error("could not find the temporary folder: " + error.message());
  return InstallTarget{std::move(product_name), std::move(temp), std::move(steps).value()};
}

Result<void> install_release(std::span<const std::uint8_t> release_file, const Release& release,
                             const InstallTarget& target) {
  const auto kind = detect_installer_kind(release_file);
  if (kind == InstallerKind::Elf)
    return replace_and_restart(release_file, release_id(release), target.self_replace);
  if (kind == InstallerKind::Zip) return install_from_zip(release_file, release, target);
  // Windows installers cannot run here.
  return Error("invalid updater binary format");
}

Result<void> download_and_install(const Release& release, const InstallTarget& target,
                                  const DownloadChunkCallback& on_chunk,
                                  const DownloadFinishCallback& on_finish) {
  auto file = download_release(release, on_chunk, on_finish);
  if (!file.ok()) return file.error();
  return install_release(*file, release, target);
}

}  // namespace kelvo
