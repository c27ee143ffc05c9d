#pragma once

// The tray menu exported over D-Bus as a com.canonical.dbusmenu object, which
// notification-area hosts read and draw themselves.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gtk/glib_ptr.h"
#include "platform/tray.h"

typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _DbusmenuServer DbusmenuServer;

namespace velmora::gtk {

inline constexpr const char* kTrayMenuObjectPath = "/MenuBar";

class TrayDbusMenu {
 public:
  // Builds the menu's items; nothing is on the bus yet. `chosen` receives the
  // id of each text entry the user picks.
  [[nodiscard]] static std::unique_ptr<TrayDbusMenu> create(
      const platform::TrayMenu& menu, std::function<void(std::string_view id)> chosen);
  ~TrayDbusMenu();

  TrayDbusMenu(const TrayDbusMenu&) = delete;
  TrayDbusMenu& operator=(const TrayDbusMenu&) = delete;

  // Exports the menu at kTrayMenuObjectPath on the session bus.
  void publish();
  // Takes the menu off the bus; publish() may put it back.
  void withdraw();

 private:
  explicit TrayDbusMenu(std::function<void(std::string_view id)> chosen);

  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer data);

  std::function<void(std::string_view id)> chosen_;
  GRefPtr<DbusmenuMenuitem> root_;
  GRefPtr<DbusmenuServer> server_;
};

}  // namespace velmora::gtk
