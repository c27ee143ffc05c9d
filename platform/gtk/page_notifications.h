#pragma once

// A page's Notification objects shown as desktop notifications; clicking one
// brings the page's window forward and tells the page.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {

class PageNotifications {
 public:
  // `bring_forward` raises the view's window, with the desktop's activation
  // token when it gave one. `view` must outlive the result.
  [[nodiscard]] static std::unique_ptr<PageNotifications> create(
      WebKitWebView* view, std::shared_ptr<DesktopNotifications> desktop,
      std::function<void(std::string_view activation_token)> bring_forward);
  ~PageNotifications();
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

 private:
  struct Shown {
    GRefPtr<WebKitNotification> notification;
    std::shared_ptr<Notice> notice;
    gulong closed_handler = 0;
  };

  PageNotifications() = default;

  static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer self);
  static void on_closed(WebKitNotification*, gpointer self);
  void forget(WebKitNotification* notification);

  WebKitWebView* view_ = nullptr;
  std::shared_ptr<DesktopNotifications> desktop_;
  std::function<void(std::string_view)> bring_forward_;
  std::map<WebKitNotification*, Shown> shown_;
  gulong show_handler_ = 0;
};

}  // namespace velmora::gtk
