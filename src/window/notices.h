#pragma once
// The notices the window gives: a download that finished or failed, and a page's own
// notification; in German, with what their buttons open, and how long they are given.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "platform/web_features.h"

namespace kelvo {

inline constexpr NoticeTimes kNoticeTimes{std::chrono::seconds(15),
                                          std::chrono::milliseconds(5000)};

Notice download_finished_notice(const std::filesystem::path& file);
// `file_name` may be empty when not even a name was known.
Notice download_failed_notice(std::string_view file_name);
// A click on it brings the window forward; the button carries the program's name.
Notice page_notice(std::string_view title, std::string_view body,
                   std::string_view application_name);

}  // namespace kelvo
