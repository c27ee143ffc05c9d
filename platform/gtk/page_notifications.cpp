#include "platform/gtk/page_notifications.h"

namespace velmora::gtk {

std::unique_ptr<PageNotifications> PageNotifications::create(
    WebKitWebView* view, std::shared_ptr<DesktopNotifications> desktop,
    std::function<void(std::string_view)> bring_forward) {
  std::unique_ptr<PageNotifications> self(new PageNotifications());
  self->view_ = view;
  self->desktop_ = std::move(desktop);
  self->bring_forward_ = std::move(bring_forward);
  // Handled here, the engine shows no notification of its own.
  self->show_handler_ =
      g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), self.get());
  return self;
}

PageNotifications::~PageNotifications() {
  g_signal_handler_disconnect(view_, show_handler_);
  for (auto& [notification, shown] : shown_) {
    g_signal_handler_disconnect(notification, shown.closed_handler);
  }
}

gboolean PageNotifications::on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                                 gpointer data) {
  auto* self = static_cast<PageNotifications*>(data);
  Shown& shown = self->shown_[notification];
  if (!shown.notification) {
    shown.notification = GRefPtr<WebKitNotification>(notification);
    shown.closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_closed), self);
    // The handler holds no strong reference: the page may close the
    // notification, and with it this entry, before the user clicks.
    shown.notice = self->desktop_->make_notice(
        [self, notification](std::string_view action, std::string_view token) {
          if (action != "default") return;
          self->bring_forward_(token);
          webkit_notification_clicked(notification);
        });
    // Gone from the desktop (dismissed by the user or expired), the
    // notification is closed for the page too, which hears its close event.
    shown.notice->set_gone_handler([notification] { webkit_notification_close(notification); });
  }
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  NoticeContent content;
  content.summary = title ? title : "";
  content.body = body ? body : "";
  content.actions = {{"default", "Abrir"}};
  shown.notice->show(content);
  return TRUE;
}

void PageNotifications::on_closed(WebKitNotification* notification, gpointer data) {
  static_cast<PageNotifications*>(data)->forget(notification);
}

void PageNotifications::forget(WebKitNotification* notification) {
  const auto found = shown_.find(notification);
  if (found == shown_.end()) return;
  g_signal_handler_disconnect(notification, found->second.closed_handler);
  found->second.notice->close();
  shown_.erase(found);
}

}  // namespace velmora::gtk
