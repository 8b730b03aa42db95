/*
 * Reads a scenario from JSON, checks it strictly and hands its rules out to requests. Parsing
 * gives a complete scenario or the first error, so a half-read one is never put in force. The
 * state pairs the scenario with a use counter for each rule, under one mutex because requests take
 * rules while a new scenario may arrive. The first rule in document order that matches and is not
 * used up wins.
 */
#include "scenario.h"

#include <fstream>
#include <sstream>

namespace kelvo::devhub {
namespace {

using nlohmann::json;

Result<Rule> parse_rule(const json& item) {
  if (!item.is_object()) return Error("a rule must be an object");
  Rule rule;
  static const char* const known[] = {
      "path",       "method",         "port",        "times",          "action",    "delay_ms",
      "status",     "headers",        "type",        "body",           "body_json", "body_file",
      "body_zeros", "content_length", "chunk_bytes", "chunk_delay_ms", "location"};
  for (const auto& [key, value] : item.items()) {
    bool found = false;
    for (const char* name : known) found = found || key == name;
    // Refusing unknown names turns a typo such as "delay" into an error instead of a rule that
    // silently lacks its effect.
    if (!found) return Error("unknown rule member " + key);
  }
  if (!item.contains("path") || !item["path"].is_string()) return Error("a rule needs a path");
  // get throws when a value has the wrong type. The path is read first so that the error built in
  // the catch can name the rule.
  try {
    rule.path = item["path"].get<std::string>();
    if (item.contains("method")) rule.method = item["method"].get<std::string>();
    if (item.contains("port")) rule.port = item["port"].get<int>();
    if (item.contains("times")) rule.times = item["times"].get<std::uint64_t>();
    if (item.contains("action")) {
      const auto action = item["action"].get<std::string>();
      if (action == "respond") {
        rule.action = RuleAction::respond;
      } else if (action == "stall") {
        rule.action = RuleAction::stall;
      } else if (action == "drop") {
        rule.action = RuleAction::drop;
      } else {
        return Error("unknown action " + action);
      }
    }
    rule.delay_ms = item.value("delay_ms", 0);
    if (item.contains("status")) rule.status = item["status"].get<int>();
    if (item.contains("headers")) {
      for (const auto& [name, value] : item["headers"].items()) {
        rule.headers[name] = value.get<std::string>();
      }
    }
    if (item.contains("type")) rule.content_type = item["type"].get<std::string>();
    // Each bool converts to 0 or 1, so body together with body_file makes 2 and is refused; an
    // answer can carry only one of them.
    const int bodies = int{item.contains("body")} + int{item.contains("body_json")} +
                       int{item.contains("body_file")} + int{item.contains("body_zeros")};
    if (bodies > 1)
      return Error("a rule has at most one of body, body_json, body_file, body_zeros");
    if (item.contains("body")) rule.body = item["body"].get<std::string>();
    if (item.contains("body_json")) {
      // Stored as text like an ordinary body. The JSON type is only a default, which is why the
      // rule's own type must have been read before this.
      rule.body = item["body_json"].dump();
      if (!rule.content_type) rule.content_type = "application/json";
    }
    // Only the path is kept. The file is opened when the rule answers, so it may be created after
    // the scenario is loaded.
    if (item.contains("body_file")) rule.body_file = item["body_file"].get<std::string>();
    if (item.contains("body_zeros")) rule.body_zeros = item["body_zeros"].get<std::uint64_t>();
    rule.content_length = item.value("content_length", true);
    rule.chunk_bytes = item.value("chunk_bytes", std::size_t{0});
    rule.chunk_delay_ms = item.value("chunk_delay_ms", 0);
    if (item.contains("location")) rule.location = item["location"].get<std::string>();
  } catch (const json::exception& e) {
    return Error("rule for " + rule.path + ": " + e.what());
  }
  if (rule.delay_ms < 0 || rule.chunk_delay_ms < 0) return Error("delays cannot be negative");
  if (rule.status && (*rule.status < 100 || *rule.status > 599)) {
    return Error("status out of range for " + rule.path);
  }
  return rule;
}

}  // namespace

bool Rule::matches(const std::string& method_name, const std::string& request_path,
                   int request_port) const {
  if (method && *method != method_name) return false;
  if (port && *port != request_port) return false;
  if (!path.empty() && path.back() == '*') {
    return request_path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
  }
  return request_path == path;
}

// Both members are optional, so an empty object is valid and keeps the defaults. One bad rule
// rejects the whole document.
Result<Scenario> parse_scenario(const json& document) {
  if (!document.is_object()) return Error("the scenario must be a JSON object");
  Scenario scenario;
  for (const auto& [key, value] : document.items()) {
    if (key == "hub_version") {
      if (!value.is_string()) return Error("hub_version must be a string");
      scenario.hub_version = value.get<std::string>();
    } else if (key == "rules") {
      if (!value.is_array()) return Error("rules must be an array");
      for (const auto& item : value) {
        auto rule = parse_rule(item);
        if (!rule) return rule.error();
        scenario.rules.push_back(std::move(rule.value()));
      }
    } else {
      return Error("unknown scenario member " + key);
    }
  }
  return scenario;
}

Result<Scenario> load_scenario(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error("cannot read scenario " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  // Parsed without exceptions, so bad JSON comes back as an Error like the other failures.
  json document = json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) return Error("scenario " + file.string() + " is not JSON");
  return parse_scenario(document);
}

ScenarioState::ScenarioState(Scenario scenario) {
  replace(std::move(scenario));
}

// Counters belong to rules by index, so both change under the same lock. Counting starts again
// from zero even if the same scenario is set twice.
void ScenarioState::replace(Scenario scenario) {
  std::lock_guard lock(mutex_);
  scenario_ = std::move(scenario);
  uses_.assign(scenario_.rules.size(), 0);
}

std::string ScenarioState::hub_version() const {
  std::lock_guard lock(mutex_);
  return scenario_.hub_version;
}

// Finding a rule and counting its use are one locked step, so two requests at once cannot both
// take the last use. The caller gets a copy, since the scenario may be replaced while the answer
// is still being sent.
std::optional<Rule> ScenarioState::take_rule(const std::string& method, const std::string& path,
                                             int port) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < scenario_.rules.size(); ++i) {
    const Rule& rule = scenario_.rules[i];
    if (!rule.matches(method, path, port)) continue;
    // A used-up rule gives way to later ones: with times 2 followed by an unlimited rule for the
    // same path, the first serves requests one and two and the second serves those from three on.
    // A rule with times 0 is never taken.
    if (rule.times && uses_[i] >= *rule.times) continue;
    ++uses_[i];
    return rule;
  }
  return std::nullopt;
}

}  // namespace kelvo::devhub
