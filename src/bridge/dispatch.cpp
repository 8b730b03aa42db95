#include "bridge/dispatch.h"

#include <algorithm>
#include <array>

#include "bridge/request_checks.h"
#include "config/platform_table.h"

namespace kelvo {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool has_plugin_prefix(std::string_view command) {
  return command.substr(0, kPluginPrefix.size()) == kPluginPrefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Caller classify_caller(std::string_view address) {
  auto url = Url::parse(address);
  if (!url.ok()) return Caller::remote(*Url::parse("about:blank"));
  auto local = Url::parse(platform_table().local_origin);
  if (!local.ok()) return Caller::remote(std::move(*url));

  // Scheme and port as the local origin has them: another port of the same host is whatever a
  // local program serves there. (The local scheme's origins are opaque, so they are compared by
  // their parts.)
  if (url->scheme() != local->scheme() || url->port() != local->port())
    return Caller::remote(std::move(*url));

  // Our own origin; on Linux it is also where the program's pages live.
  if (url->host() == local->host()) return Caller::local();

  // "<scheme>.localhost" under the local origin's scheme, for each scheme the program serves.
  const std::string host = url->host();
  constexpr std::string_view kSuffix = ".localhost";
  const std::array<std::string_view, 2> served = {platform_table().local_scheme,
                                                  platform_table().ipc_scheme};
  if (ends_with(host, kSuffix)) {
    std::string_view name = std::string_view(host).substr(0, host.size() - kSuffix.size());
    for (std::string_view scheme : served)
      if (name == scheme) return Caller::local();
  }
  return Caller::remote(std::move(*url));
}

Dispatcher::Dispatcher(std::string invoke_key, std::shared_ptr<const PermissionTable> permissions,
                       WindowLookup find_window, std::ostream& errors, WrongKeyLog::Clock clock)
    : invoke_key_(std::move(invoke_key)),
      permissions_(std::move(permissions)),
      find_window_(std::move(find_window)),
      errors_(errors),
      wrong_key_log_(invoke_key_.size(), std::move(clock)) {}

void Dispatcher::add_module(std::string name, CommandModule module) {
  modules_[std::move(name)] = std::move(module);
}

void Dispatcher::dispatch(InvokeCall call, InvokeResponder respond) {
  if (call.invoke_key != invoke_key_) {
    if (auto line = wrong_key_log_.line_for(call.invoke_key)) errors_ << *line << std::flush;
    const auto held = std::count_if(held_.begin(), held_.end(), [&](const auto& entry) {
      return entry.first == call.webview_label;
    });
    if (static_cast<std::size_t>(held) < kHeldLimit)
      held_.emplace_back(call.webview_label, std::move(respond));
    return;
  }

  if (call.command == kChannelFetchCommand) return fetch_channel(call, std::move(respond));

  const Caller caller = classify_caller(call.caller_url);
  // The program has no commands of its own and so no permission data for them.
  const bool skips_table = caller.is_local() && !has_plugin_prefix(call.command);
  if (!skips_table) {
    // The window's label is its web view's label: one web view per window.
    auto grants =
        permissions_->allowed_grants(call.command, call.webview_label, call.webview_label, caller);
    if (!grants)
      return respond(InvokeAnswer::failure("Command " + call.command + " not allowed by ACL"));
  }
  route(call, std::move(respond));
}

void Dispatcher::route(const InvokeCall& call, InvokeResponder respond) {
  if (!has_plugin_prefix(call.command))
    return respond(InvokeAnswer::failure("Command " + call.command + " not found"));

  std::string_view name = std::string_view(call.command).substr(kPluginPrefix.size());
  std::string_view command;
  if (auto bar = name.find('|'); bar != std::string_view::npos) {
    command = name.substr(bar + 1);
    name = name.substr(0, bar);
  }
  auto module = modules_.find(name);
  if (module == modules_.end())
    return respond(InvokeAnswer::failure("plugin " + std::string(name) + " not found"));
  auto entry = module->second.find(command);
  if (entry == module->second.end())
    return respond(InvokeAnswer::failure("Command " + std::string(command) + " not found"));

  CommandContext context{call, std::string(command), find_window_(call.webview_label),
                         find_window_};
  entry->second(context, std::move(respond));
}

void Dispatcher::fetch_channel(const InvokeCall& call, InvokeResponder respond) {
  const std::string* header = find_header(call.headers, "Shell-Channel-Id");
  auto id = header ? parse_u32(*header) : std::nullopt;
  if (!id) return respond(InvokeAnswer::failure("missing channel id header"));
  auto value = cache_.take(*id);
  if (!value) return respond(InvokeAnswer::failure("data not found"));
  respond(InvokeAnswer::success(std::move(*value)));
}

void Dispatcher::release_held(const std::string& webview_label) {
  std::erase_if(held_, [&](const auto& held) { return held.first == webview_label; });
}

}  // namespace kelvo
