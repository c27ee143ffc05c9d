/*
 * Publishes a tray icon on the session bus and keeps it registered with whichever process
 * currently owns the watcher's name. Control runs through a chain of GDBus callbacks: the
 * connection arrives, the item and its menu are exported, a name is requested, the watcher is
 * followed, the item registers, and then the host state is read. The callbacks receive a raw
 * pointer to the item, so teardown cancels pending calls and drops subscriptions before the object
 * goes away. The icon counts as shown only while registration has succeeded and a host is believed
 * present.
 */
#include "platform/gtk/status_notifier_item.h"

#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace velmora::gtk {
namespace {

// Registration hands over only a bus name, so the item has to sit at the conventional path where
// watchers and hosts look for it.
constexpr const char* kItemObjectPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherObjectPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description before the handlers run.
// Names and types here must therefore agree with on_method_call() and property_value().
constexpr const char* kItemIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface_info() {
  // Parsed once and kept for the life of the process.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemIntrospection, nullptr);
  // The lookup returns a pointer into the node without a new reference, so the node must never be
  // freed while the object is registered.
  return g_dbus_node_info_lookup_interface(node, kItemInterface);
}

// Whether an asynchronous call ended because the item was removed; its
// callback must then not touch the item, which may be gone.
// The protocol wants each pixel as 32-bit ARGB in network byte order: alpha,
// red, green, blue, byte by byte.
Result<GVariant*> icon_pixmaps_from(const RgbaImage& image) {
  // Widened before multiplying: 65536 by 65536 is 4294967296, which would wrap to 0 in 32 bits and
  // let an empty buffer pass the size check.
  const uint64_t pixel_count = uint64_t{image.width} * image.height;
  // The wire format carries both sides as signed 32-bit integers, hence the upper limit. These
  // tests come before the multiplication by 4, which cannot overflow 64 bits once both sides are
  // within range.
  if (image.width == 0 || image.height == 0 || image.width > INT32_MAX ||
      image.height > INT32_MAX || image.pixels.size() != pixel_count * 4) {
    return Error("the tray icon's image is malformed");
  }
  std::vector<uint8_t> argb(image.pixels.size());
  // Moves alpha from last to first: the bytes 11 22 33 FF become FF 11 22 33. The size check has
  // made the length a multiple of 4, so i + 3 stays in bounds.
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    argb[i] = image.pixels[i + 3];
    argb[i + 1] = image.pixels[i];
    argb[i + 2] = image.pixels[i + 1];
    argb[i + 3] = image.pixels[i + 2];
  }
  // GLib copies the bytes here, so the vector may be destroyed when the function returns.
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(uint8_t));
  // The @ inserts the ready-made byte array as it is, and the tuple takes over its floating
  // reference. The array built next does the same with the tuple, so the caller gets one floating
  // value.
  GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(image.width),
                                   static_cast<gint32>(image.height), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
}

// With no children to infer a type from, the element type must be given explicitly.
GVariant* no_pixmaps() {
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

}  // namespace

// Sinking the floating reference makes the item an owner of the pixmaps, which the destructor
// releases. The process id keeps the bus names of separate processes apart: process 4242 asks for
// org.kde.StatusNotifierItem-4242-1.
StatusNotifierItem::StatusNotifierItem(platform::TrayIconSettings settings, GVariant* icon_pixmaps)
    : settings_(std::move(settings)),
      icon_pixmaps_(g_variant_ref_sink(icon_pixmaps)),
      bus_name_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      cancellable_(adopt_gref(g_cancellable_new())) {}

StatusNotifierItem::~StatusNotifierItem() {
  // Runs while the members are still alive, since it needs the connection, the menu and the stored
  // ids to detach the callbacks that hold this pointer.
  remove();
  g_variant_unref(icon_pixmaps_);
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(
    platform::TrayIconSettings settings) {
  // Has to come before the settings are moved into the item. A malformed image ends creation here,
  // before anything has been started on the bus.
  GVariant* pixmaps = TRY(icon_pixmaps_from(settings.image));
  std::unique_ptr<StatusNotifierItem> self(new StatusNotifierItem(std::move(settings), pixmaps));
  // Reads the menu from the item's own settings, as the parameter has been moved from. The
  // captured raw pointer is valid for as long as the handler exists, because the item owns the
  // menu that holds it.
  self->menu_ =
      TrayDbusMenu::create(self->settings_.menu, [item = self.get()](std::string_view id) {
        if (item->settings_.menu_event) item->settings_.menu_event(id);
      });
  // Asynchronous, so that a session without a bus, or with a bus that is slow
  // to answer, never holds up start-up.
  g_bus_get(G_BUS_TYPE_SESSION, self->cancellable_.get(), on_bus_ready, self.get());
  return self;
}

// Can be called repeatedly; the destructor relies on that after an explicit removal. Each id is
// zeroed as it is released, so nothing is released twice and a later restore() starts from a clean
// set.
void StatusNotifierItem::remove() {
  if (removed_) return;
  removed_ = true;
  registered_ = false;
  // Cancelled calls still deliver their callbacks later, possibly after the item is destroyed.
  // That is why those callbacks test for cancellation before they use their data pointer.
  g_cancellable_cancel(cancellable_.get());
  // The zero matters for restore() too: on_name_acquired() starts no watch while an id is still
  // stored.
  if (watch_id_) g_bus_unwatch_name(std::exchange(watch_id_, 0));
  if (connection_ && signal_id_) {
    g_dbus_connection_signal_unsubscribe(connection_.get(), std::exchange(signal_id_, 0));
  }
  if (menu_) menu_->withdraw();
  if (connection_ && object_id_) {
    g_dbus_connection_unregister_object(connection_.get(), std::exchange(object_id_, 0));
  }
  // Releasing the name is what tells the watcher that the item is gone.
  if (name_id_) g_bus_unown_name(std::exchange(name_id_, 0));
}

// Does nothing unless the item was removed, so it cannot start a second connection chain beside a
// live one. Settings, pixmaps and menu survived the removal and are exported again by the same
// path that create() uses.
void StatusNotifierItem::restore() {
  if (!removed_) return;
  removed_ = false;
  // The old cancellable stays cancelled: the calls it stopped must not come
  // back to life, so the new ones get one of their own.
  cancellable_ = adopt_gref(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus_ready, this);
}

void StatusNotifierItem::on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  GErrorOut error;
  GRefPtr<GDBusConnection> connection = adopt_gref(g_bus_get_finish(result, error.out_param()));
  // Must stay ahead of any use of the data pointer, which may dangle after a cancellation.
  if (error.cancelled()) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  if (self->removed_) return;
  // No session bus: nothing can show the item. The window then quits on
  // close, so this is no failure for the user, only a line for whoever looks.
  if (!connection) {
    log_warning("tray icon not shown: no session bus: " + std::string(error.message()));
    return;
  }
  // Stored before publishing, because the later registration and host queries take the connection
  // from this member.
  self->connection_ = std::move(connection);
  self->publish(self->connection_.get());
}

// The order matters: the object and menu are exported and the signals subscribed before the name
// is requested. Once the watcher hears of the name, hosts can already read the properties, and a
// change of hosts is not missed.
void StatusNotifierItem::publish(GDBusConnection* connection) {
  // The null slot is the property setter; every property in the introspection data is read-only.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  object_id_ = g_dbus_connection_register_object(connection, kItemObjectPath, item_interface_info(),
                                                 &vtable, this, nullptr, nullptr);
  // Zero means the export failed. Without the object there is nothing to announce, so no name is
  // requested and shown() stays false.
  if (object_id_ == 0) return;
  menu_->publish();
  // The null sender and null signal name match every sender and every signal of this interface at
  // the watcher's path. on_watcher_signal() does the narrowing.
  signal_id_ = g_dbus_connection_signal_subscribe(
      connection, nullptr, kWatcherInterface, nullptr, kWatcherObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
  name_id_ =
      g_bus_own_name_on_connection(connection, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   on_name_acquired, on_name_lost, this, nullptr);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection* connection, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The name can be lost and acquired again. The existing watch is then kept, since overwriting
  // its id would leave it impossible to cancel.
  if (self->watch_id_) return;
  // Following the watcher's name covers a panel that starts after us and one
  // that restarts: every new owner gets the item registered again.
  self->watch_id_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, self, nullptr);
}

// GDBus also calls this when the name could not be obtained in the first place. Either way shown()
// turns false.
void StatusNotifierItem::on_name_lost(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->registered_ = false;
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // This is the watcher's unique connection name, such as :1.42, kept so that signals can be
  // matched to their sender.
  self->watcher_owner_ = owner;
  // A registration with the previous owner says nothing about this one, so the flag falls until
  // the new watcher has replied.
  self->registered_ = false;
  self->register_with_watcher();
}

// Also runs at the start if no watcher is present. The empty owner makes on_watcher_signal()
// ignore everything until one appears.
void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_owner_.clear();
  self->registered_ = false;
  self->host_present_ = false;
}

void StatusNotifierItem::register_with_watcher() {
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherObjectPath, kWatcherInterface,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), on_registered,
                         this);
}

void StatusNotifierItem::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorOut error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out_param()));
  if (error.cancelled()) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  // A failed registration leaves registered_ false and is not retried on a timer; the next attempt
  // comes when the watcher's name gets a new owner.
  if (!reply) {
    log_warning("tray icon not registered with the notification area: " +
                std::string(error.message()));
    return;
  }
  self->registered_ = true;
  self->read_host_state();
}

// Called after registering and again on each host signal. The answer arrives in
// on_host_state_read(), and until then the previous host state stands.
void StatusNotifierItem::read_host_state() {
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherObjectPath,
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         on_host_state_read, this);
}

void StatusNotifierItem::on_host_state_read(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorOut error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out_param()));
  if (error.cancelled()) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  // A watcher that cannot say whether a host draws the items is taken at its
  // word that registering was worth it.
  self->host_present_ = true;
  if (!reply) return;
  GVariant* raw_value = nullptr;
  // Unpacking the variant yields a new reference, which the smart pointer below releases.
  g_variant_get(reply.get(), "(v)", &raw_value);
  const GVariantPtr value(raw_value);
  // A variant may hold any type, and reading a non-boolean as a boolean is an error in GLib. Other
  // types leave the assumed true in place.
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) {
    self->host_present_ = g_variant_get_boolean(value.get());
  }
}

void StatusNotifierItem::on_watcher_signal(GDBusConnection*, const char* sender, const char*,
                                           const char*, const char* signal, GVariant*,
                                           gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Signals carry the sender's unique name, so comparing it with the stored owner drops those sent
  // by other bus clients.
  if (self->watcher_owner_.empty() || self->watcher_owner_ != sender) return;
  const std::string_view name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    // The state is asked for afresh, not deduced from the signal: if one of two hosts unregisters,
    // another is still there and the watcher can still answer true.
    self->read_host_state();
  }
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view name = method;
  // Hosts call Activate for the primary (left) click and SecondaryActivate for
  // the middle one; a right click makes the host draw the exported menu, and
  // ContextMenu only reaches items that have none.
  std::optional<platform::TrayEvent> event;
  if (name == "Activate") {
    event = platform::TrayEvent{platform::TrayEventKind::Click, platform::MouseButton::Left,
                                platform::ButtonState::Up};
  } else if (name == "SecondaryActivate") {
    event = platform::TrayEvent{platform::TrayEventKind::Click, platform::MouseButton::Middle,
                                platform::ButtonState::Up};
  } else if (name == "ContextMenu") {
    event = platform::TrayEvent{platform::TrayEventKind::Click, platform::MouseButton::Right,
                                platform::ButtonState::Up};
  }
  // Answered before the program's handler runs, so a slow handler does not keep the host waiting.
  // Scroll gets the same empty reply but produces no event; no declared method has output
  // arguments.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (event && self->settings_.icon_event) self->settings_.icon_event(*event);
}

// GDBus expects either a value or a null with the error set, so an unknown name from
// property_value() is turned into a D-Bus error here.
GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*,
                                              const char*, const char* property, GError** error,
                                              gpointer data) {
  const auto* self = static_cast<const StatusNotifierItem*>(data);
  GVariant* value = self->property_value(property);
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  }
  return value;
}

GVariant* StatusNotifierItem::property_value(std::string_view name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(settings_.id.c_str());
  if (name == "Title") return g_variant_new_string(settings_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // The caller consumes one reference. The other branches return fresh floating values, while this
  // shared one needs an extra reference to outlive the read.
  if (name == "IconPixmap") return g_variant_ref(icon_pixmaps_);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "IconName" || name == "IconThemePath" || name == "OverlayIconName" ||
      name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "ToolTip") {
    // The fields are icon name, icon pixmaps, title and text; the program's tooltip goes into the
    // title field.
    return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), settings_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") {
    // True tells hosts that the item prefers its menu to an Activate call on the primary click.
    return g_variant_new_boolean(settings_.menu_on_left_click == platform::MenuOnLeftClick::On);
  }
  // The same constant names the path where TrayDbusMenu exports its server, so the two cannot
  // drift apart.
  if (name == "Menu") return g_variant_new_object_path(kTrayMenuObjectPath);
  return nullptr;
}

}  // namespace velmora::gtk
