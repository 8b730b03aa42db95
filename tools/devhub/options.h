#pragma once
// What the dev hub is told on its command line.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo::devhub {

struct Options {
  int port = 0;         // the hub's origin
  int second_port = 0;  // a foreign origin on the same host (iframes, redirects)
  std::filesystem::path cert;
  std::filesystem::path key;
  std::filesystem::path scenario;  // empty: defaults only
  std::filesystem::path record;    // JSON lines of every request; empty: memory only
  bool show_help = false;
};

Result<Options> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace kelvo::devhub
