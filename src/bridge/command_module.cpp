/*
 * Builds the error sentences that commands answer pages with; the type text wraps a description of
 * the JSON value that arrived, such as "invalid type: integer `5`, expected a string".
 */
#include "bridge/command_module.h"

namespace kelvo {
namespace {

std::string describe(const nlohmann::json& value) {
  using Kind = nlohmann::json::value_t;
  // Scalars are quoted with their value, while arrays and objects are named by kind alone, so a
  // large argument cannot swell the message.
  switch (value.type()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "boolean `" + value.dump() + "`";
    case Kind::number_integer:
    case Kind::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Kind::number_float:
      return "floating point `" + value.dump() + "`";
    // Strings go through json_text because a plain dump() throws on ill-formed UTF-8.
    case Kind::string:
      return "string " + json_text(value);
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
    default:
      return "a value of another kind";
  }
}

}  // namespace

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace kelvo
