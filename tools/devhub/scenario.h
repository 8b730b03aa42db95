#pragma once
// A test's scenario: rules that override what the dev hub answers for some paths.
//
//   {"hub_version": "2026.12.1",
//    "rules": [{"path": "/api/version", "times": 2, "status": 503},
//              {"path": "/", "port": 47443, "action": "drop"},
//              {"path": "/programm/*", "body_file": "/tmp/r.bin", "content_length": false,
//               "chunk_bytes": 65536, "chunk_delay_ms": 20}]}
//
// The first rule that matches (path, optional method and port) and has uses left applies.
// Members: action respond|stall|drop, delay_ms, status, headers, type, one of body, body_json,
// body_file, body_zeros (that many zero bytes, made as they are sent), content_length,
// chunk_bytes, chunk_delay_ms, location. A rule without an answer of its own only delays the
// ordinary one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kelvo::devhub {

enum class RuleAction { respond, stall, drop };

struct Rule {
  std::string path;  // exact, or a prefix when it ends in '*'
  std::optional<std::string> method;
  std::optional<int> port;             // only requests to this port
  std::optional<std::uint64_t> times;  // applies to the first N matching requests only
  RuleAction action = RuleAction::respond;
  int delay_ms = 0;
  std::optional<int> status;
  std::map<std::string, std::string> headers;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  std::optional<std::filesystem::path> body_file;
  std::optional<std::uint64_t> body_zeros;  // a large body that is never held in memory
  bool content_length = true;               // false: chunked, no Content-Length
  std::size_t chunk_bytes = 0;              // 0: one piece
  int chunk_delay_ms = 0;
  std::optional<std::string> location;

  // A rule that names no answer only delays, and the ordinary route answers afterwards.
  bool replaces_answer() const {
    return action != RuleAction::respond || status || body || body_file || body_zeros || location;
  }
  bool matches(const std::string& method_name, const std::string& request_path,
               int request_port) const;
};

struct Scenario {
  std::string hub_version = "2026.12.1";
  std::vector<Rule> rules;
};

Result<Scenario> parse_scenario(const nlohmann::json& document);
Result<Scenario> load_scenario(const std::filesystem::path& file);

// The scenario in force, swappable at run time; counts rule uses across threads.
class ScenarioState {
 public:
  explicit ScenarioState(Scenario scenario);
  void replace(Scenario scenario);
  std::string hub_version() const;
  // The first rule that matches and has uses left; using it counts one use.
  std::optional<Rule> take_rule(const std::string& method, const std::string& path, int port);

 private:
  mutable std::mutex mutex_;
  Scenario scenario_;
  std::vector<std::uint64_t> uses_;
};

}  // namespace kelvo::devhub
