/*
 * Turns command-line words into checked options, starting from build-time defaults that the
 * arguments override. The first error ends parsing. The relation between the two ports is settled
 * after the loop, so the options may come in any order.
 */
#include "options.h"

#include <charconv>

namespace kelvo::devhub {
namespace {

Result<int> parse_port(const std::string& text) {
  int port = 0;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, port);
  // from_chars stops at the first character it cannot use, so the end must be reached as well:
  // 8443 passes, while 8443x, an empty text and 70000 fail.
  if (ec != std::errc() || ptr != end || port < 1 || port > 65535) {
    return Error("not a port number: " + text);
  }
  return port;
}

}  // namespace

std::string usage_text() {
  return "usage: kelvo-devhub [--port N] [--second-port N] [--cert FILE] [--key FILE]\n"
         "                    [--scenario FILE] [--record FILE]\n"
         "Defaults: port " +
         std::to_string(KELVO_DEVHUB_PORT) + ", second port one above, cert " + KELVO_DEVHUB_CERT +
         "\n";
}

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  options.port = KELVO_DEVHUB_PORT;
  options.cert = KELVO_DEVHUB_CERT;
  options.key = KELVO_DEVHUB_KEY;
  bool second_port_given = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      options.show_help = true;
      continue;
    }
    if (i + 1 >= args.size()) return Error("missing value after " + name);
    // Stepping over the value here keeps it from being read as an option name in the next round.
    const std::string& value = args[++i];
    if (name == "--port" || name == "--second-port") {
      auto port = parse_port(value);
      if (!port) return port.error();
      if (name == "--port") {
        options.port = *port;
      } else {
        options.second_port = *port;
        second_port_given = true;
      }
    } else if (name == "--cert") {
      options.cert = value;
    } else if (name == "--key") {
      options.key = value;
    } else if (name == "--scenario") {
      options.scenario = value;
    } else if (name == "--record") {
      options.record = value;
    } else {
      return Error("unknown option " + name);
    }
  }
  // The default follows the final first port: --port 9000 alone gives 9001.
  if (!second_port_given) {
    if (options.port == 65535) return Error("no room for the second port above 65535");
    options.second_port = options.port + 1;
  }
  // With equal ports there would be no foreign origin.
  if (options.second_port == options.port) return Error("the two ports must differ");
  return options;
}

}  // namespace kelvo::devhub
