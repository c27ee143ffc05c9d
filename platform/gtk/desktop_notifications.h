#pragma once

// Desktop notifications through the freedesktop notification service on the
// session bus, with the program's name and icon.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/icon.h"
#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {

struct NoticeAction {
  std::string id;  // "default" is what a click on the notice itself invokes.
  std::string label;
};

struct NoticeContent {
  // Plain text, as the desktop shows it.
  std::string summary;
  // Plain text too, however it comes (a page's or a server's words): it is
  // escaped for the servers that read bodies as markup.
  std::string body;
  std::vector<NoticeAction> actions;
  // A progress bar's value from 0 to 100, where the desktop draws one.
  std::optional<int> progress;
  // Stays until the user closes it (downloads that are done), or goes after
  // the desktop's usual time.
  bool resident = false;
};

// The user invoked an action; `activation_token` is the desktop's token for
// bringing a window forward, empty when it gave none.
using NoticeActionHandler =
    std::function<void(std::string_view action_id, std::string_view activation_token)>;

class DesktopNotifications;

// One notice on the desktop: showing it again replaces it in place. It stays
// on the desktop after the last handle goes, but its actions are no longer
// heard.
class Notice : public std::enable_shared_from_this<Notice> {
 public:
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;

  void show(const NoticeContent& content);
  void close();
  void set_handler(NoticeActionHandler handler) { handler_ = std::move(handler); }
  // Hears the notice leave the desktop on the desktop's side: the user
  // dismissed it or it expired. Closing it here is not heard.
  void set_gone_handler(std::function<void()> handler) { gone_handler_ = std::move(handler); }

 private:
  friend class DesktopNotifications;
  Notice(std::weak_ptr<DesktopNotifications> owner, NoticeActionHandler handler)
      : owner_(std::move(owner)), handler_(std::move(handler)) {}

  std::weak_ptr<DesktopNotifications> owner_;
  NoticeActionHandler handler_;
  std::function<void()> gone_handler_;
  std::uint32_t server_id_ = 0;
  bool in_flight_ = false;
  bool closed_ = false;
  // What to show once the server has answered the call in flight.
  std::optional<NoticeContent> queued_;
  // The desktop's token from the ActivationToken signal that precedes an
  // action.
  std::string activation_token_;
};

class DesktopNotifications : public std::enable_shared_from_this<DesktopNotifications> {
 public:
  // Connects to the session bus; without one every notice is dropped.
  [[nodiscard]] static std::shared_ptr<DesktopNotifications> create(
      std::string app_name, const std::optional<RgbaImage>& icon);
  ~DesktopNotifications();

  // A notice not yet shown; `handler` hears the actions invoked on it.
  [[nodiscard]] std::shared_ptr<Notice> make_notice(NoticeActionHandler handler);

 private:
  friend class Notice;
  DesktopNotifications() = default;

  void send(const std::shared_ptr<Notice>& notice, const NoticeContent& content);
  void close(std::uint32_t server_id);
  // Asks the server that now owns the name whether it renders markup.
  void ask_capabilities();
  static void on_signal(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* signal, GVariant* parameters,
                        gpointer self);

  std::string app_name_;
  GRefPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  GVariant* icon_data_ = nullptr;  // Floating reference sunk at creation.
  guint name_watch_ = 0;
  // Whether the server reads the body as markup. Until a server has said
  // it does not, bodies are escaped: a page's "<b>" then shows as written
  // rather than bold, which is the safe way to be wrong.
  bool body_markup_ = true;
  std::map<std::uint32_t, std::weak_ptr<Notice>> shown_;
};

}  // namespace velmora::gtk
