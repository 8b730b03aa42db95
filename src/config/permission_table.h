#pragma once
// The compiled-in permission table: which command a page may call from which window. Built once
// with the configuration and never changed afterwards, so reads need no lock.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"
#include "url/url_pattern.h"

namespace kelvo {

// Who calls: a page of our own (local) or any other address (remote, with its URL).
struct Caller {
  std::optional<Url> remote_url;  // empty: local
  static Caller local() { return {}; }
  static Caller remote(Url url) { return {std::move(url)}; }
  bool is_local() const { return !remote_url.has_value(); }
};

struct Grant {
  std::optional<UrlPattern> remote_pattern;  // empty: the grant serves local callers
  std::vector<std::string> windows;          // glob patterns over window labels
  std::vector<std::string> webviews;         // glob patterns over web view labels
};

using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

class PermissionTable {
 public:
  // The program's table; the hub's grants match `hub_url` + "/*". A pattern that does not parse
  // is an error the start cannot go on from.
  static Result<PermissionTable> build(std::string_view hub_url);
  PermissionTable(GrantTable allowed, GrantTable denied)
      : allowed_(std::move(allowed)), denied_(std::move(denied)) {}

  // The grants that allow the call, or nothing when it is refused.
  std::optional<std::vector<const Grant*>> allowed_grants(std::string_view command,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const Caller& caller) const;

  const GrantTable& allowed() const { return allowed_; }

 private:
  GrantTable allowed_;
  GrantTable denied_;
};

// The six window commands the hub's pages may call.
extern const std::vector<std::string_view> kHubWindowCommands;

}  // namespace kelvo
