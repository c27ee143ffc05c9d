/*
 * Shows, replaces and closes desktop notices through asynchronous calls on the session bus, and
 * routes the server's signals back to the notice they concern. A notice has at most one Notify
 * call in flight; its answer brings the server id, which later calls use to replace or close the
 * notice. Content shown meanwhile waits in the notice, and a close is carried out when the answer
 * comes. The map from server ids to notices holds weak references, so callers alone keep a
 * notice's handlers alive.
 */
#include "platform/gtk/desktop_notifications.h"

#include <iostream>
#include <string_view>

namespace velmora::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The desktop's usual expiry, or never for resident notices.
constexpr gint32 kDefaultExpiry = -1;
constexpr gint32 kNeverExpires = 0;

// Packs the pixels as width, height, row stride, alpha flag, bits per sample, channels and bytes.
// Rows are taken to have no padding: a 48 by 48 icon has a stride of 192 and needs 9216 bytes. The
// sunk reference lets one variant serve every send; the destructor releases it.
GVariant* icon_variant(const RgbaImage& icon) {
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE("ay"), bytes, TRUE);
  g_bytes_unref(bytes);
  return g_variant_ref_sink(g_variant_new("(iiibii@ay)", static_cast<gint32>(icon.width),
                                          static_cast<gint32>(icon.height),
                                          static_cast<gint32>(icon.width * 4), TRUE, 8, 4, data));
}

// The body as markup that shows `text` literally. Quotes need no escape:
// the body's text is element content, never an attribute's value.
std::string escape_body_markup(std::string_view text) {
  // One pass over the input, so an ampersand added by an escape is not escaped again, while one
  // already in the text is: "a < b" becomes "a &lt; b", and a literal "&lt;" becomes "&amp;lt;".
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// What an asynchronous Notify call needs when its answer comes.
struct PendingNotify {
  // Both references are weak, so a slow answer keeps neither object alive; the callback must lock
  // them before use.
  std::weak_ptr<DesktopNotifications> owner;
  std::weak_ptr<Notice> notice;
};

}  // namespace

std::shared_ptr<DesktopNotifications> DesktopNotifications::create(
    std::string app_name, const std::optional<RgbaImage>& icon) {
  std::shared_ptr<DesktopNotifications> self(new DesktopNotifications());
  self->app_name_ = std::move(app_name);
  if (icon && !icon->pixels.empty()) self->icon_data_ = icon_variant(*icon);
  GErrorOut error;
  self->bus_ = adopt_gref(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out_param()));
  if (!self->bus_) {
    std::cerr << error.to_error("desktop notifications are off: ").message() << "\n";
    // Without a bus the object is still usable: notices can be made, and send() and close() return
    // early.
    return self;
  }
  // No member is named, so every signal of the interface reaches on_signal, which sorts them by
  // name. The callback gets a raw pointer, which is why the destructor has to unsubscribe.
  self->subscription_ = g_dbus_connection_signal_subscribe(
      self->bus_.get(), nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_signal, self.get(), nullptr);
  // Each server that takes the name may render bodies differently, so its
  // capabilities are asked whenever one appears.
  self->name_watch_ = g_bus_watch_name_on_connection(
      self->bus_.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        static_cast<DesktopNotifications*>(data)->ask_capabilities();
      },
      [](GDBusConnection*, const char*, gpointer data) {
        // With no server on the bus, the last one's answer no longer counts, so bodies are escaped
        // again until another reports its capabilities.
        static_cast<DesktopNotifications*>(data)->body_markup_ = true;
      },
      self.get(), nullptr);
  return self;
}

void DesktopNotifications::ask_capabilities() {
  // The call must not start a server merely to question it. The callback owns a heap-allocated
  // weak pointer, as the answer may come after this object has gone.
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<DesktopNotifications>> owner_ref(
            static_cast<std::weak_ptr<DesktopNotifications>*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        const auto owner = owner_ref->lock();
        // A failed call leaves the current markup setting as it was.
        if (!reply) return;
        bool markup = false;
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const char* capability = nullptr;
        while (g_variant_iter_loop(capabilities, "&s", &capability)) {
          if (std::string_view(capability) == "body-markup") markup = true;
        }
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
        if (owner) owner->body_markup_ = markup;
      },
      new std::weak_ptr<DesktopNotifications>(weak_from_this()));
}

DesktopNotifications::~DesktopNotifications() {
  if (name_watch_) g_bus_unwatch_name(name_watch_);
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  if (icon_data_) g_variant_unref(icon_data_);
}

std::shared_ptr<Notice> DesktopNotifications::make_notice(NoticeActionHandler handler) {
  return std::shared_ptr<Notice>(new Notice(weak_from_this(), std::move(handler)));
}

void Notice::show(const NoticeContent& content) {
  closed_ = false;
  auto owner = owner_.lock();
  if (!owner) return;
  // Replacing needs the id of the notice shown before: a change while the
  // server has not answered yet waits for that answer.
  if (in_flight_) {
    // Only the latest content is kept: if 10, 20 and 30 percent arrive during one call, just the
    // 30 is sent afterwards.
    queued_ = content;
    return;
  }
  owner->send(shared_from_this(), content);
}

void Notice::close() {
  closed_ = true;
  queued_.reset();
  auto owner = owner_.lock();
  // With a call in flight the id may be about to change, so the answer's callback sees closed_ and
  // closes the notice then. An id of 0 means there is nothing to close.
  if (owner && server_id_ != 0 && !in_flight_) owner->close(server_id_);
}

void DesktopNotifications::send(const std::shared_ptr<Notice>& notice,
                                const NoticeContent& content) {
  if (!bus_) return;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The protocol takes a flat list of id and label pairs, so two actions become four strings, each
  // id directly before its label.
  for (const NoticeAction& action : content.actions) {
    g_variant_builder_add(&actions, "s", action.id.c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (icon_data_) g_variant_builder_add(&hints, "{sv}", "image-data", icon_data_);
  if (content.progress) {
    g_variant_builder_add(&hints, "{sv}", "value", g_variant_new_int32(*content.progress));
  }
  if (content.resident) {
    g_variant_builder_add(&hints, "{sv}", "resident", g_variant_new_boolean(TRUE));
  }
  const std::string body = body_markup_ ? escape_body_markup(content.body) : content.body;
  // A server id of 0 asks for a new notice, any other replaces that one. Building the tuple also
  // consumes both builders, so they need no clearing.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), notice->server_id_, "",
                                       content.summary.c_str(), body.c_str(), &actions, &hints,
                                       content.resident ? kNeverExpires : kDefaultExpiry);

  // Set before the call so that a show() from here on queues instead of sending a second Notify
  // with an outdated id.
  notice->in_flight_ = true;
  g_dbus_connection_call(
      bus_.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
        GErrorOut error;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out_param());
        auto owner = pending->owner.lock();
        auto shown = pending->notice.lock();
        if (!reply) {
          std::cerr << error.to_error("cannot show a desktop notification: ").message() << "\n";
          if (shown) shown->in_flight_ = false;
          return;
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        // If the last handle went meanwhile, the notice stays on the desktop but is not recorded,
        // so its signals are ignored.
        if (!owner || !shown) return;
        shown->in_flight_ = false;
        shown->server_id_ = id;
        owner->shown_[id] = shown;
        if (shown->closed_) {
          owner->close(id);
        } else if (shown->queued_) {
          // The id is already stored, so this send replaces the notice just shown. The content is
          // moved out first because the queue must be empty before the next call begins.
          NoticeContent next = std::move(*shown->queued_);
          shown->queued_.reset();
          owner->send(shown, next);
        }
      },
      new PendingNotify{weak_from_this(), notice});
}

void DesktopNotifications::close(std::uint32_t server_id) {
  if (!bus_) return;
  // Forgotten before the server is asked, so the NotificationClosed signal that follows finds no
  // entry and the gone handler stays silent.
  shown_.erase(server_id);
  g_dbus_connection_call(bus_.get(), kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, nullptr, nullptr);
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*,
                                     const char* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  const std::string_view name(signal);
  if (name == "ActionInvoked" || name == "ActivationToken") {
    // The types are checked first because g_variant_get requires a matching format.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const char* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    const auto found = self->shown_.find(id);
    if (found == self->shown_.end()) return;
    // The locked pointer keeps the notice alive while its handler runs, even if the handler drops
    // the last outside handle.
    auto notice = found->second.lock();
    if (!notice) return;
    // The token comes just before the action it belongs to.
    if (name == "ActivationToken") {
      notice->activation_token_ = text;
      return;
    }
    // Taking the token also clears it, so a later action that comes without one gets an empty
    // string, not a used token.
    const std::string token = std::exchange(notice->activation_token_, std::string());
    if (notice->handler_) notice->handler_(text, token);
  } else if (name == "NotificationClosed") {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    const auto found = self->shown_.find(id);
    if (found == self->shown_.end()) return;
    auto notice = found->second.lock();
    // Erased even when the notice itself has gone, so entries for dropped handles do not pile up.
    self->shown_.erase(found);
    if (!notice) return;
    // The id is no longer the server's: showing the notice again makes a
    // new one, and closing it asks nothing of the server. A replacement
    // already on its way stays: the server shows it as a new notice.
    notice->server_id_ = 0;
    // Runs last, once the id is cleared, so a handler that shows the notice again asks for a new
    // one.
    if (notice->gone_handler_) notice->gone_handler_();
  }
}

}  // namespace velmora::gtk
