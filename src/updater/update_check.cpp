#include "updater/update_check.h"

#include <system_error>

#include "base/own_arguments.h"
#include "updater/manifest.h"

namespace kelvo {
namespace {

constexpr std::string_view kCheckUserAgent = "shell-updater/2.14.1";

// The search resumes behind the inserted text, so a value that contains `from` is not replaced
// again and the loop ends. `from` must not be empty, as an empty text is found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Control characters, "+" and every non-ASCII byte are percent-encoded.
std::string encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The cast matters where char is signed: a byte of 0x80 or more would be negative and index
  // outside the digits. "1.0.0+5" becomes "1.0.0%2B5", as a bare "+" in a query is often read as a
  // blank.
  for (char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte >= 0x80 || c == '+') {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

std::string quoted_list(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) list += ", ";
    list += '"' + keys[i] + '"';
  }
  return list + "]";
}

// The parsed manifest together with the JSON it came from, since the Release carries both.
struct FetchedManifest {
  ReleaseManifest manifest;
  nlohmann::json raw;
};

}  // namespace

// Settled at compile time, so a 32-bit x86 build reports "x86" even on a 64-bit system; an
// unlisted processor stops the build.
std::string_view build_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
  return "arm";
#else
#error "unsupported processor"
#endif
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::string_view bundle_type) {
  std::vector<std::string> keys;
  const std::string base = std::string(target) + "-" + std::string(arch);
  if (!bundle_type.empty()) keys.push_back(base + "-" + std::string(bundle_type));
  keys.push_back(base);
  return keys;
}

std::string fill_endpoint_placeholders(std::string url, const SemVer& current_version,
                                       std::string_view target, std::string_view arch,
                                       std::string_view bundle_type) {
  const std::string version = encode_version(current_version.to_string());
  // Only the address gets "unknown" for a missing bundle type; platform_keys leaves that part out
  // instead.
  const std::string_view bundle = bundle_type.empty() ? "unknown" : bundle_type;
  const std::pair<std::string_view, std::string_view> names[] = {
      {"current_version", version}, {"target", target}, {"arch", arch}, {"bundle_type", bundle}};
  for (const auto& [name, value] : names)
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : names) replace_all(url, "{{" + std::string(name) + "}}", value);
  return url;
}

Updater::Updater(UpdaterSettings settings, UpdaterOptions options,
                 std::filesystem::path extract_path)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      extract_path_(std::move(extract_path)) {}

// The endpoints are checked before the executable is looked up, so a missing endpoint is the error
// reported first. The other overload checks again for callers that use it directly.
Result<Updater> Updater::create(UpdaterSettings settings, UpdaterOptions options) {
  if (settings.endpoints.empty()) return Error("Updater does not have any endpoints set.");
  const auto executable = own_executable();
  if (!executable.ok()) return executable.error();
  return create(std::move(settings), std::move(options), *executable);
}

Result<Updater> Updater::create(UpdaterSettings settings, UpdaterOptions options,
                                const std::filesystem::path& executable) {
  if (settings.endpoints.empty()) return Error("Updater does not have any endpoints set.");
  const auto parent = executable.parent_path();
  // A bare file name has an empty parent, and the root folder is its own parent; neither gives a
  // folder to extract to.
  if (parent.empty() || parent == executable)
    return Error("Failed to determine updater package extract path.");
  return Updater(std::move(settings), std::move(options), parent);
}

Result<std::optional<Release>> Updater::check() const {
  Headers headers = options_.headers;
  if (!find_header(headers, "accept")) headers.emplace_back("Accept", "application/json");

  std::optional<Error> last_error;
  std::optional<FetchedManifest> fetched;
  for (const Url& endpoint : settings_.endpoints) {
    const std::string filled =
        fill_endpoint_placeholders(endpoint.href(), options_.current_version, options_.target,
                                   options_.arch, options_.bundle_type);
    auto url = Url::parse(filled);
    if (!url) return std::move(url).error();

    HttpClientOptions client_options;
    client_options.user_agent = std::string(kCheckUserAgent);
    client_options.total_timeout = options_.request_timeout;
    client_options.body_limit = kManifestSizeLimit;
    client_options.accept_invalid_certs = settings_.dangerous_accept_invalid_certs;
    client_options.accept_invalid_hostnames = settings_.dangerous_accept_invalid_hostnames;
    client_options.extra_trusted_cert_pem = options_.extra_trusted_cert_pem;
    client_options.connections = options_.connections;
    auto client = HttpClient::create(std::move(client_options));
    if (!client) return std::move(client).error();

    int status = 0;
    std::string body;
    auto head = client->get(
        url->href(), headers,
        [&status](const HttpResponseHead& response) {
          status = response.status;
          // Only a 2xx other than 204 has a body worth reading.
          return status >= 200 && status <= 299 && status != 204;
        },
        [&body](std::span<const std::uint8_t> piece) {
          body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
          return true;
        });
    if (!head) {
      if (status == 0) {
        last_error = std::move(head).error();
        continue;
      }
      return std::move(head).error();  // the head arrived; reading the body failed
    }
    if (status < 200 || status > 299) continue;
    if (status == 204) return std::optional<Release>();

    nlohmann::json raw;
    try {
      raw = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
      return Error(std::string("error decoding response body: ") + error.what());
    }
    auto manifest = read_release_manifest(raw);
    if (!manifest) {
      last_error = std::move(manifest).error();
      continue;
    }
    last_error.reset();
    fetched = FetchedManifest{std::move(manifest).value(), std::move(raw)};
    break;
  }
  if (last_error) return *last_error;
  if (!fetched) return Error("Could not fetch a valid release JSON from the remote");

  const ReleaseManifest& manifest = fetched->manifest;
  const bool newer = settings_.allow_downgrades ? !(manifest.version == options_.current_version)
                                                : manifest.version > options_.current_version;
  if (!newer) return std::optional<Release>();

  std::string download_url;
  std::string signature;
  if (manifest.platforms) {
    const auto keys = platform_keys(options_.target, options_.arch, options_.bundle_type);
    const ManifestPlatform* chosen = nullptr;
    for (const auto& key : keys) {
      if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
        chosen = &found->second;
        break;
      }
    }
    if (!chosen)
      return Error("None of the fallback platforms `" + quoted_list(keys) +
                   "` were found in the response `platforms` object");
    download_url = chosen->url;
    signature = chosen->signature;
  } else {
    download_url = *manifest.url;
    signature = *manifest.signature;
  }

  Release release;
  release.version = manifest.version.to_string();
  release.current_version = options_.current_version.to_string();
  release.download_url = std::move(download_url);
  release.signature = std::move(signature);
  release.notes = manifest.notes;
  release.pub_date = manifest.pub_date;
  release.raw_json = std::move(fetched->raw);
  release.headers = options_.headers;
  release.accept_invalid_certs = settings_.dangerous_accept_invalid_certs;
  release.accept_invalid_hostnames = settings_.dangerous_accept_invalid_hostnames;
  release.extra_trusted_cert_pem = options_.extra_trusted_cert_pem;
  release.require_signed_version = settings_.require_signed_version;
  release.size_limit = options_.release_size_limit;
  release.pubkey = settings_.pubkey;
  release.windows = settings_.windows;
  return std::optional<Release>(std::move(release));
}

}  // namespace kelvo
