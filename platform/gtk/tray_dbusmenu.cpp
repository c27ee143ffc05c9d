#include "platform/gtk/tray_dbusmenu.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <utility>

namespace velmora::gtk {
namespace {

// What an item's activation handler needs: the menu to tell, and the id the
// program gave the entry (dbusmenu numbers its items itself).
struct ItemBinding {
  TrayDbusMenu* menu;
  std::string id;
};

}  // namespace

TrayDbusMenu::TrayDbusMenu(std::function<void(std::string_view id)> chosen)
    : chosen_(std::move(chosen)) {}

TrayDbusMenu::~TrayDbusMenu() {
  withdraw();
}

std::unique_ptr<TrayDbusMenu> TrayDbusMenu::create(
    const platform::TrayMenu& menu, std::function<void(std::string_view id)> chosen) {
  std::unique_ptr<TrayDbusMenu> self(new TrayDbusMenu(std::move(chosen)));
  self->root_ = adopt_gref(dbusmenu_menuitem_new());
  for (const platform::TrayMenuEntry& entry : menu.entries) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == platform::TrayMenuEntryKind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                     DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
      g_signal_connect_data(
          item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
          new ItemBinding{self.get(), entry.id},
          [](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); },
          GConnectFlags{});
    }
    // The parent takes its own reference.
    dbusmenu_menuitem_child_append(self->root_.get(), item);
    g_object_unref(item);
  }
  return self;
}

void TrayDbusMenu::publish() {
  if (server_) return;
  server_ = adopt_gref(dbusmenu_server_new(kTrayMenuObjectPath));
  dbusmenu_server_set_root(server_.get(), root_.get());
}

void TrayDbusMenu::withdraw() {
  // Dropping the server unexports the object from the bus.
  server_ = {};
}

void TrayDbusMenu::on_item_activated(DbusmenuMenuitem*, guint, gpointer data) {
  const auto* binding = static_cast<const ItemBinding*>(data);
  binding->menu->chosen_(binding->id);
}

}  // namespace velmora::gtk
