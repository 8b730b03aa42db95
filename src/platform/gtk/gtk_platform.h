#pragma once
// The Linux window shell: GTK 3 windows with WebKitGTK 4.1 web views.

#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/platform.h"

namespace kelvo {

// Where the web views keep their profile, and what extra TLS trust they have.
// The folders are created, with their parents, before the first web view is built.
struct WebProfileSettings {
  std::filesystem::path data_dir;  // cookies, storage; empty: unknown, windows cannot be built
  std::filesystem::path cache_dir;
  std::string trusted_certificate_pem;  // empty: the system's trust only
  std::string trusted_host;             // the host that certificate is trusted for
};

// Main thread. Fails when no display can be opened.
Result<std::unique_ptr<Platform>> create_gtk_platform(WebProfileSettings profile);

}  // namespace kelvo
