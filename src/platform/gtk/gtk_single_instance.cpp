/*
 * Lets one process in a session own an application id, through GApplication's D-Bus name, and
 * passes later starts on to it. The claim exports a HandOver method first and then registers the
 * application. The process that gets the name receives a GtkInstanceClaim, which keeps it until
 * released; one that finds it taken sends its working directory and arguments to the owner
 * instead. If names are invalid, or the bus or registration fails, it returns without a claim.
 */
#include "platform/gtk/gtk_single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/own_arguments.h"
#include "platform/gtk/g_object_ref.h"

namespace kelvo {
namespace {

// Paths and arguments travel as byte arrays because they need not be UTF-8, which D-Bus strings
// must be.
std::string introspection(const std::string& interface_name) {
  return "<node><interface name='" + interface_name +
         "'>"
         "<method name='HandOver'>"
         "<arg type='ay' name='working_directory' direction='in'/>"
         "<arg type='aay' name='arguments' direction='in'/>"
         "</method></interface></node>";
}

gint milliseconds(std::chrono::milliseconds time) {
  return static_cast<gint>(time.count());
}

// Where GApplication puts its own objects, with ours below: "/de/kelvo/hub/SingleInstance".
std::string object_path(const std::string& app_id) {
  std::string path = "/";
  // A hyphen may stand in an application id but not in an object path: "org.example.my-app" gives
  // "/org/example/my_app/SingleInstance".
  for (char c : app_id) path += c == '.' ? '/' : (c == '-' ? '_' : c);
  return path + "/SingleInstance";
}

// An unreadable working directory is sent as empty text.
std::string working_directory() {
  std::string text;
  std::vector<char> buffer(4096);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) {
      text = buffer.data();
      break;
    }
    // Only a buffer that is too small is worth another try. Sizes double from 4096; 1048576 is not
    // yet over the limit, so the last try is made with 2097152 bytes.
    if (errno != ERANGE || buffer.size() > (1u << 20)) break;
    buffer.resize(buffer.size() * 2);
  }
  return text;
}

// Gives the receiver a stable heap address to serve as the exported object's user data; the
// deleter passed at registration frees it.
struct ReceiverBox {
  SecondStartReceiver receiver;
};

// Called in the main context that was the thread's default at registration, so hand-overs arrive
// only while that context is being run.
void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "HandOver") != 0) {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
    return;
  }
  gchar* cwd_text = nullptr;
  gchar** argv_texts = nullptr;
  // GDBus has already checked the parameters against the introspected signature, so the format
  // fits. Both conversions allocate copies, hence the owners below.
  g_variant_get(parameters, "(^ay^aay)", &cwd_text, &argv_texts);
  GOwned<char> cwd(cwd_text);
  GOwned<char*> argv(argv_texts);
  SecondStart start;
  start.working_directory = cwd ? cwd.get() : "";
  for (gchar** arg = argv.get(); arg && *arg; ++arg) start.arguments.emplace_back(*arg);
  // Answer first: the later start is waiting and has nothing to learn from the result.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  auto* box = static_cast<ReceiverBox*>(data);
  if (box->receiver) box->receiver(std::move(start));
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {nullptr}};

// Keeps the connection, the application and the exported object's number together for as long as
// the name is held. The destructor releases too, which does nothing after an explicit release().
class GtkInstanceClaim final : public InstanceClaim {
 public:
  GtkInstanceClaim(GObjectRef<GDBusConnection> bus, GObjectRef<GApplication> app,
                   guint registration, std::string id, std::chrono::milliseconds release_wait)
      : bus_(std::move(bus)),
        app_(std::move(app)),
        registration_(registration),
        id_(std::move(id)),
        release_wait_(release_wait) {}
  ~GtkInstanceClaim() override { release(); }

  void release() override {
    std::call_once(released_, [this] {
      g_dbus_connection_unregister_object(bus_.get(), registration_);
      // Waits for the bus to reply, at most release_wait_, so that after a normal return the name
      // is already free for a successor. A failure is ignored.
      GOwned<GVariant> reply(g_dbus_connection_call_sync(
          bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", id_.c_str()), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, milliseconds(release_wait_), nullptr, nullptr));
    });
  }

 private:
  GObjectRef<GDBusConnection> bus_;
  GObjectRef<GApplication> app_;
  guint registration_;
  std::string id_;
  std::chrono::milliseconds release_wait_;
  std::once_flag released_;
};

}  // namespace

InstanceClaimResult claim_gtk_single_instance(const std::string& app_id, InstanceClaimMode mode,
                                              const InstanceChannel& channel,
                                              SecondStartReceiver receiver) {
  // Both names are checked before the bus is touched: the interface name goes into the XML
  // unescaped, and g_application_new() requires a valid id.
  if (!g_dbus_is_interface_name(channel.interface_name.c_str())) return {};
  if (!g_application_id_is_valid(app_id.c_str())) return {};
  auto bus =
      GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return {};

  // The hand-over method is there before the name is owned, so no later start can call in
  // between and find nothing.
  GOwned<GDBusNodeInfo> node(
      g_dbus_node_info_new_for_xml(introspection(channel.interface_name).c_str(), nullptr));
  const std::string path = object_path(app_id);
  guint registration = g_dbus_connection_register_object(
      bus.get(), path.c_str(),
      g_dbus_node_info_lookup_interface(node.get(), channel.interface_name.c_str()), &kVTable,
      new ReceiverBox{std::move(receiver)},
      [](gpointer box) { delete static_cast<ReceiverBox*>(box); }, nullptr);

  // Replacement needs the consent of both sides: every owner allows it here, and only a start in
  // TakeOver mode asks for it.
  auto flags =
      static_cast<GApplicationFlags>(G_APPLICATION_DEFAULT_FLAGS | G_APPLICATION_ALLOW_REPLACEMENT);
  if (mode == InstanceClaimMode::TakeOver)
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_REPLACE);
  auto app = GObjectRef<GApplication>::adopt(g_application_new(app_id.c_str(), flags));
  // Taken over, the program carries on until it ends itself; GApplication would quit instead.
  g_signal_connect(app.get(), "name-lost",
                   G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return TRUE; }), nullptr);
  // The connections must be the same one. Otherwise the application's name would lead callers to a
  // connection on which HandOver is not exported.
  if (!g_application_register(app.get(), nullptr, nullptr) || registration == 0 ||
      g_application_get_dbus_connection(app.get()) != bus.get()) {
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    return {};
  }

  // Registration succeeds for a later start too; only is_remote tells whether another process owns
  // the name.
  if (!g_application_get_is_remote(app.get())) {
    return {false, std::make_unique<GtkInstanceClaim>(std::move(bus), std::move(app), registration,
                                                      app_id, channel.release_wait)};
  }

  g_dbus_connection_unregister_object(bus.get(), registration);
  auto own = own_arguments();
  // If the arguments cannot be read, the hand-over still takes place, with an empty list.
  std::vector<std::string> arguments =
      own.ok() ? std::move(own).value() : std::vector<std::string>{};
  // Borrows the strings' text, so arguments must stay unchanged until the variant is built. The
  // closing null marks the end, as the length is given as -1.
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const std::string cwd = working_directory();
  // The new variant is floating and the call below takes it over, so nothing here frees it.
  GVariant* parameters = g_variant_new("(@ay@aay)", g_variant_new_bytestring(cwd.c_str()),
                                       g_variant_new_bytestring_array(argv.data(), -1));
  // A first instance that is ending, or that does not answer in time, simply misses this start.
  GOwned<GVariant> reply(g_dbus_connection_call_sync(
      bus.get(), app_id.c_str(), path.c_str(), channel.interface_name.c_str(), "HandOver",
      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, milliseconds(channel.hand_over_wait), nullptr,
      nullptr));
  // The reply is not looked at: the name is owned elsewhere, whether or not the hand-over arrived.
  return {true, nullptr};
}

}  // namespace kelvo
