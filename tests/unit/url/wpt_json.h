#pragma once
// Reading the web-platform-tests data files shared with the project.

#include <nlohmann/json.hpp>
#include <string>

namespace kelvo::test {

// Parses a JSON file as a browser's test harness sees it: escaped lone surrogates
// ("\uD800" without its partner) become U+FFFD, as when a JS string turns into a USVString.
nlohmann::json load_wpt_json(const std::string& path);

}  // namespace kelvo::test
