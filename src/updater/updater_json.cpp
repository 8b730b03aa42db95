/*
 * Looks up members of a JSON object and converts them to C++ types, giving an error text that
 * names what was found and what was expected. The usual path is member or required_member for the
 * pointer, then one of the as_ functions for the value. Absence is kept apart from failure: a null
 * pointer inside a successful Result means not given, while a JSON null is a member that is there.
 * The pointers lead into the caller's JSON value, which must outlive them.
 */
#include "updater/updater_json.h"

namespace kelvo::updater_json {
namespace {

// Scalars are shown with their value, such as integer `5`, while arrays and objects are named by
// kind alone, which keeps the message short however large they are.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // dump adds the quotes and escapes itself. Invalid UTF-8 is replaced, because throwing here
      // would lose the error being described.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "a value of another kind";
  }
}

}  // namespace

Error invalid_type(const nlohmann::json& value, std::string_view expected) {
  return Error("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

Result<const nlohmann::json*> member(const nlohmann::json& object, std::string_view name,
                                     std::string_view alternative) {
  const auto first = object.find(name);
  // An empty alternative means there is no second spelling, so it must not be looked up as a
  // member with an empty name.
  const auto second = alternative.empty() ? object.end() : object.find(alternative);
  // Both spellings together are an error even when their values agree, so neither silently wins
  // over the other.
  if (first != object.end() && second != object.end())
    return Error("duplicate field `" + std::string(name) + "`");
  if (first != object.end()) return &*first;
  if (second != object.end()) return &*second;
  return static_cast<const nlohmann::json*>(nullptr);
}

Result<const nlohmann::json*> required_member(const nlohmann::json& object, std::string_view name,
                                              std::string_view alternative) {
  auto found = member(object, name, alternative);
  // A duplicate error from member passes through unchanged. A JSON null counts as present here and
  // is turned down later by the conversion, for instance as "invalid type: null, expected a
  // string".
  if (found.ok() && *found == nullptr) return Error("missing field `" + std::string(name) + "`");
  return found;
}

Result<std::string> as_string(const nlohmann::json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> as_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<std::vector<std::string>> as_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<std::string> list;
  for (const auto& entry : value) {
    // The first entry of the wrong type fails the whole list: ["a", 5] gives the error for integer
    // `5`, not a list holding "a".
    auto text = as_string(entry);
    if (!text) return std::move(text).error();
    list.push_back(std::move(text).value());
  }
  return list;
}

Result<std::optional<std::string>> as_optional_string(const nlohmann::json* value) {
  // The pointer is tested before it is followed, so the result of member can be passed in
  // directly, absent or not.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  auto text = as_string(*value);
  if (!text) return std::move(text).error();
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace kelvo::updater_json
