#pragma once
// Reading typed members out of the updater's JSON values with the error texts of a strict reader:
// "missing field `x`", "duplicate field `x`", "invalid type: integer `5`, expected a string".

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kelvo::updater_json {

Error invalid_type(const nlohmann::json& value, std::string_view expected);

// The member under `name` or its alternative name; giving both is "duplicate field `name`".
// Null when neither is present.
Result<const nlohmann::json*> member(const nlohmann::json& object, std::string_view name,
                                     std::string_view alternative = {});

Result<const nlohmann::json*> required_member(const nlohmann::json& object, std::string_view name,
                                              std::string_view alternative = {});

Result<std::string> as_string(const nlohmann::json& value);
Result<bool> as_bool(const nlohmann::json& value);
Result<std::vector<std::string>> as_string_list(const nlohmann::json& value);
// Absent and null both give none.
Result<std::optional<std::string>> as_optional_string(const nlohmann::json* value);

}  // namespace kelvo::updater_json
