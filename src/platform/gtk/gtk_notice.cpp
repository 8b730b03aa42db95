/*
 * Offers a notice to the notification service and keeps the window's bar as the fallback. Both
 * paths share one handler, which turns the pressed key back into the notice's button, so key_of()
 * has to give distinct keys.
 */
#include "platform/gtk/gtk_notice.h"

#include "platform/gtk/gtk_notice_bar.h"

namespace kelvo {
namespace {

// The notification service's action keys; "default" is a click on the notification itself.
const char* key_of(NoticeAction action) {
  switch (action) {
    case NoticeAction::open_file:
      return "open";
    case NoticeAction::open_folder:
      return "folder";
    case NoticeAction::show_window:
      return "default";
  }
  return "";
}

}  // namespace

void announce(DesktopNotifications& notifications, GtkOverlay* overlay, const Notice& notice,
              const WebFeatures& features, std::weak_ptr<bool> alive,
              std::function<void(const Notice::Button&)> pressed) {
  std::vector<NotificationButton> buttons;
  for (const auto& button : notice.buttons)
    buttons.push_back({key_of(button.action), button.label});
  // Works on a copy of the buttons, since the press may come after the notice is gone. The key
  // "folder" passes over an "open" button and presses the open_folder one.
  auto heard = [alive, notice_buttons = notice.buttons, pressed](const std::string& key) {
    if (alive.expired() || !pressed) return;
    for (const auto& button : notice_buttons)
      if (key == key_of(button.action)) return pressed(button);
  };
  std::string close_label = features.labels().close_notice;
  auto shown = features.notice_times().shown;
  notifications.show(notice.title, notice.body, buttons, heard,
                     [overlay, text = notice.bar_text, buttons, close_label, shown, heard, alive] {
                       if (!alive.expired())
                         show_notice_bar(overlay, text, buttons, close_label, shown, heard);
                     });
}

}  // namespace kelvo
