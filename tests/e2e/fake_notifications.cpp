// A stand-in for the desktop's notification service on the test session's bus: it owns
// org.freedesktop.Notifications, answers Notify with a new id and writes each notification as a
// JSON line to the file named on its command line.

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks a call's arguments against these signatures before on_call runs, so the format
// string that unpacks Notify there must match the argument list here.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// Opened by main before the object is registered, so on_call writes to it without a null check.
FILE* record = nullptr;
guint32 last_id = 0;
GDBusConnection* bus = nullptr;

std::string json_text(const char* text) {
  std::string quoted = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') {
      quoted += '\\';
      quoted += *c;
    } else if (static_cast<unsigned char>(*c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(*c));
      quoted += escaped;
    } else {
      quoted += *c;
    }
  }
  return quoted + "\"";
}

// Runs on the main loop's thread, one call at a time, so the counter and the file need no lock.
// Each branch answers its invocation exactly once; without an answer the caller would wait until
// its timeout.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings point into `parameters` and must not be freed, while the actions iterator
    // and the hints are owned here and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    std::string list = "[";
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) {
      // A size above 1 means an entry already follows the "[", so a comma is due.
      if (list.size() > 1) list += ",";
      list += json_text(action);
    }
    list += "]";
    // Gives a new reference or null; only the presence of the image is recorded, not its pixels.
    GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr);
    // Counting up before use makes the first id 1, as 0 is no valid notification id. A call that
    // names an id to replace gets a new one as well.
    guint32 id = ++last_id;
    std::fprintf(record,
                 "{\"id\": %u, \"app\": %s, \"summary\": %s, \"body\": %s, \"actions\": %s, "
                 "\"image\": %s}\n",
                 id, json_text(app).c_str(), json_text(summary).c_str(), json_text(body).c_str(),
                 list.c_str(), image ? "true" : "false");
    // Flushed before the reply goes out, so a sender that has its id can already find the line in
    // the file.
    std::fflush(record);
    if (image) g_variant_unref(image);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* capabilities[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "kelvo", "1", "1.2"));
  } else {
    // Reached by CloseNotification: a null value sends an empty reply, and nothing is recorded.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <record file>\n", argv[0]);
    return 2;
  }
  record = std::fopen(argv[1], "a");
  if (!record) return 1;
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name already finds the
  // object behind it.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The first callback reports readiness once the name is held, flushing because stdout into a
  // pipe is buffered. The second runs when the name is lost or cannot be had at once, and ends the
  // loop, so the program returns 0.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer main_loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(main_loop));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
