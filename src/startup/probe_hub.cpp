#include "startup/probe_hub.h"

#include "net/http_client.h"

namespace kelvo {

bool probe_hub(const Url& hub, std::string_view user_agent,
               const std::string& extra_trusted_cert_pem,
               std::shared_ptr<ConnectionShare> connections) {
  // An absolute path replaces whatever path the hub address carries.
  const auto probe_url = Url::parse("/api/version", &hub);
  if (!probe_url) return false;

  HttpClientOptions options;
  options.user_agent = std::string(user_agent);
  options.total_timeout = kProbeTimeLimit;
  options.extra_trusted_cert_pem = extra_trusted_cert_pem;
  options.connections = std::move(connections);
  auto client = HttpClient::create(std::move(options));
  if (!client) return false;

  const auto response = client->get(probe_url->href());
  if (!response) return false;
  if (response->head.status < 200 || response->head.status > 299) return false;
  // The marker is ASCII, and replacing invalid UTF-8 never touches ASCII bytes, so searching the
  // raw bytes finds exactly what a search in the decoded text would.
  return response->body.find("\"version\"") != std::string::npos;
}

}  // namespace kelvo
