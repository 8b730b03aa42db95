/*
 * Quotes the text as a JSON string, so a quote or backslash in it cannot end the script's argument
 * early, then has the window evaluate the call.
 */
#include "window/status_display.h"

#include "base/json_string.h"

namespace kelvo {

std::string hub_text_script(std::string_view text) {
  return "hubText(" + encode_json_string(text) + ")";
}

std::string hub_fehler_script(std::string_view text) {
  return "hubFehler(" + encode_json_string(text) + ")";
}

void hub_text(Window& window, std::string_view text) {
  window.evaluate_script(hub_text_script(text));
}

void hub_fehler(Window& window, std::string_view text) {
  window.evaluate_script(hub_fehler_script(text));
}

}  // namespace kelvo
