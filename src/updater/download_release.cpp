#include "updater/download_release.h"

#include <algorithm>

#include "net/http_client.h"
#include "updater/verify_release.h"

namespace kelvo {
namespace {

// A bogus Content-Length must not make us reserve absurd amounts up front.
constexpr std::uint64_t kMaxReservation = std::uint64_t{1} << 30;

}  // namespace

Result<std::vector<std::uint8_t>> download_release(const Release& release,
                                                   const DownloadChunkCallback& on_chunk,
                                                   const DownloadFinishCallback& on_finish) {
  Headers headers = release.headers;
  // Only a default: an Accept header that came with the release is kept.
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
        // Reserving only saves reallocations and sets no limit. An announced 5 GiB reserves 1 GiB,
        // and the buffer grows beyond that as pieces arrive.
        if (total) buffer.reserve(static_cast<std::size_t>(std::min(*total, kMaxReservation)));
        return true;
      },
      [&](std::span<const std::uint8_t> piece) {
        if (on_chunk) on_chunk(piece.size(), total);
        buffer.insert(buffer.end(), piece.begin(), piece.end());
        return true;
      });
  // Tested before the status, because success_status is also false when no response came at all,
  // and there would be no head to take a status from.
  if (!head.ok()) return head.error();
  if (!success_status) {
    std::string status = std::to_string(head->status);
    if (!head->reason.empty()) status += " " + head->reason;
    return Error("`Download request failed with status: " + status + "`");
  }
  // Tells that the transfer has ended, not that the release is accepted: the signature is checked
  // after it and can still fail.
  if (on_finish) on_finish();

  auto verified = verify_release(buffer, release.signature, release.pubkey, release.version,
                                 release.require_signed_version);
  if (!verified.ok()) return verified.error();
  return buffer;
}

Result<void> download_and_hand_off(const Release& release, const DownloadChunkCallback& on_chunk,
                                   const DownloadFinishCallback& on_finish,
                                   const ReleaseHandOff& hand_off) {
  auto file = download_release(release, on_chunk, on_finish);
  if (!file.ok()) return file.error();
  return hand_off(*file);
}

}  // namespace kelvo
