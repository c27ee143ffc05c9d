#pragma once

// The tray icon as a StatusNotifierItem of the program's own on the session
// bus, registered with the desktop's StatusNotifierWatcher.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/tray_dbusmenu.h"
#include "platform/tray.h"

namespace velmora::gtk {

class StatusNotifierItem final : public platform::Tray {
 public:
  // Checks the settings and starts connecting to the session bus; the item
  // appears on the bus once the connection is up. Without a session bus the
  // item simply never shows.
  [[nodiscard]] static Result<std::unique_ptr<StatusNotifierItem>> create(
      platform::TrayIconSettings settings);
  ~StatusNotifierItem() override;

  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  [[nodiscard]] bool shown() const override { return registered_ && host_present_; }

  // Takes the item and its menu off the bus, until restore() (if ever).
  void remove();
  // Puts a removed item and its menu back on the bus, as creating it did.
  void restore();

 private:
  StatusNotifierItem(platform::TrayIconSettings settings, GVariant* icon_pixmaps);

  static void on_bus_ready(GObject* source, GAsyncResult* result, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char* name, gpointer self);
  static void on_name_lost(GDBusConnection*, const char* name, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char* name, gpointer self);
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
  static void on_host_state_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_watcher_signal(GDBusConnection*, const char* sender, const char* path,
                                const char* interface, const char* signal, GVariant* parameters,
                                gpointer self);
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  void publish(GDBusConnection* connection);
  void register_with_watcher();
  void read_host_state();
  [[nodiscard]] GVariant* property_value(std::string_view name) const;

  platform::TrayIconSettings settings_;
  GVariant* icon_pixmaps_ = nullptr;  // Floating reference sunk in the constructor.
  std::unique_ptr<TrayDbusMenu> menu_;
  std::string bus_name_;
  GRefPtr<GCancellable> cancellable_;
  GRefPtr<GDBusConnection> connection_;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  guint signal_id_ = 0;
  std::string watcher_owner_;
  bool registered_ = false;
  bool host_present_ = false;
  bool removed_ = false;
};

}  // namespace velmora::gtk
