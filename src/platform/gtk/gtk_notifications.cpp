/*
 * Shows notifications over the session bus and routes button presses back to their callers. show()
 * sends an asynchronous Notify call, and its reply brings the id under which the callback is
 * stored in shown_. on_signal later finds the callback by that id, and drops it when the
 * notification closes. With no bus, or a failed call, the caller's unavailable callback runs
 * instead.
 */
#include "platform/gtk/gtk_notifications.h"

namespace kelvo {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The "image-data" hint: width, height, rowstride, alpha, bits per sample, channels, pixels.
GVariant* image_data(GdkPixbuf* icon) {
  // Copies the pixels into the variant, so the message does not depend on the icon's memory.
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, gdk_pixbuf_read_pixels(icon),
                                static_cast<gsize>(gdk_pixbuf_get_byte_length(icon)), 1);
  return g_variant_new("(iiibii@ay)", gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon),
                       gdk_pixbuf_get_rowstride(icon), gdk_pixbuf_get_has_alpha(icon),
                       gdk_pixbuf_get_bits_per_sample(icon), gdk_pixbuf_get_n_channels(icon),
                       bytes);
}

// Lives from the Notify call to its reply. The owner is weak, so a call under way does not keep
// the notifications object alive.
struct PendingShow {
  std::weak_ptr<DesktopNotifications> owner;
  std::function<void(const std::string&)> pressed;
  std::function<void()> unavailable;
};

}  // namespace

// The object has to be held by a shared_ptr, as here, because show() takes a weak pointer to
// itself.
std::shared_ptr<DesktopNotifications> DesktopNotifications::create(
    std::string application_name, GObjectRef<GdkPixbuf> icon,
    std::chrono::milliseconds service_answer) {
  std::shared_ptr<DesktopNotifications> notifications(
      new DesktopNotifications(std::move(application_name), std::move(icon), service_answer));
  notifications->subscribe();
  return notifications;
}

DesktopNotifications::DesktopNotifications(std::string application_name, GObjectRef<GdkPixbuf> icon,
                                           std::chrono::milliseconds service_answer)
    : application_name_(std::move(application_name)),
      icon_(std::move(icon)),
      service_answer_(service_answer) {}

DesktopNotifications::~DesktopNotifications() {
  // The subscription holds a plain pointer to this object, so it must end with it.
  if (bus_ && subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void DesktopNotifications::subscribe() {
  bus_ = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // Without a session bus the object still works, but show() answers at once through unavailable.
  if (!bus_) return;
  // No signal name is given, so presses and closings both arrive at on_signal.
  subscription_ =
      g_dbus_connection_signal_subscribe(bus_.get(), kService, kInterface, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
}

void DesktopNotifications::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  // The type is checked before unpacking, since g_variant_get needs a matching format. Ids not in
  // shown_ are ignored.
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    // The & borrows the key from the parameters, which hold it for the length of this call.
    g_variant_get(parameters, "(u&s)", &id, &key);
    auto found = self->shown_.find(id);
    if (found != self->shown_.end() && found->second) {
      auto pressed = found->second;  // the callback may show another notification
      pressed(key);
    }
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    self->shown_.erase(id);
  }
}

void DesktopNotifications::show(const std::string& title, const std::string& body,
                                const std::vector<NotificationButton>& buttons,
                                std::function<void(const std::string& key)> pressed,
                                std::function<void()> unavailable) {
  if (!bus_) {
    if (unavailable) unavailable();
    return;
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Keys and labels alternate in one flat list, so two buttons give four strings.
  for (const auto& button : buttons) {
    g_variant_builder_add(&actions, "s", button.key.c_str());
    g_variant_builder_add(&actions, "s", button.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (icon_) g_variant_builder_add(&hints, "{sv}", "image-data", image_data(icon_.get()));
  auto* pending = new PendingShow{weak_from_this(), std::move(pressed), std::move(unavailable)};
  // Zero asks for a new notification instead of replacing one, and -1 leaves its expiry to the
  // service. The call consumes both builders.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", application_name_.c_str(), 0u, "", title.c_str(),
                    body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(service_answer_.count()),
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingShow> call(static_cast<PendingShow*>(data));
        GError* failure = nullptr;
        GOwned<GVariant> reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure));
        GOwned<GError> error(failure);
        auto owner = call->owner.lock();
        // The owner went away while the call was under way, so neither callback runs.
        if (!owner) return;
        // An error reply, a missing service and no answer within service_answer_ all end here.
        if (!reply) {
          if (call->unavailable) call->unavailable();
          return;
        }
        guint32 id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        // The id is known only from the reply, so the callback waits in the pending call until
        // now.
        owner->shown_[id] = std::move(call->pressed);
      },
      pending);
}

}  // namespace kelvo
