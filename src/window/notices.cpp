/*
 * Builds the notices as plain values: each function picks the text and buttons, and notice()
 * copies them and derives the one-line form for the bar.
 */
#include "window/notices.h"

#include <string>

namespace kelvo {
namespace {

// The window's stand-in has one line for both.
std::string bar_text(std::string_view title, std::string_view body) {
  // Title "A" with body "B" gives "A: B"; an empty body leaves "A" without the colon.
  std::string text(title);
  if (!body.empty()) text += ": " + std::string(body);
  return text;
}

Notice notice(std::string_view title, std::string_view body, std::vector<Notice::Button> buttons) {
  return {std::string(title), std::string(body), bar_text(title, body), std::move(buttons)};
}

}  // namespace

Notice download_finished_notice(const std::filesystem::path& file) {
  // The text shows the bare file name, while the buttons carry the full path and its folder.
  return notice("Download abgeschlossen", file.filename().string(),
                {{NoticeAction::open_file, "Öffnen", file},
                 {NoticeAction::open_folder, "Ordner öffnen", file.parent_path()}});
}

Notice download_failed_notice(std::string_view file_name) {
  return notice(
      "Download fehlgeschlagen",
      std::string(file_name) + " konnte nicht geladen werden. Es wurde nichts gespeichert.", {});
}

Notice page_notice(std::string_view title, std::string_view body,
                   std::string_view application_name) {
  return notice(title, body, {{NoticeAction::show_window, std::string(application_name), {}}});
}

}  // namespace kelvo
