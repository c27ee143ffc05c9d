/*
 * Turns the user messages a web view receives into a record, kept in `askers_`, of which frame
 * asked for which permission and when that ask was settled. When the engine raises a permission
 * request, asker() maps it to a kind and has the same record name who made it. Messages with other
 * names are left to other handlers.
 */
#include "platform/gtk/frame_permission_reports.h"

#include <string_view>

#include "platform/gtk/web_extension/permission_reports_protocol.h"

namespace velmora::gtk {
namespace {

std::optional<PermissionCall> call_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionCall::Notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionCall::Geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionCall::Media;
  return std::nullopt;
}

}  // namespace

// The handler gets a raw pointer to the result, which stays valid because the object lives on the
// heap and the destructor disconnects it.
std::unique_ptr<FramePermissionReports> FramePermissionReports::create(WebKitWebView* view) {
  std::unique_ptr<FramePermissionReports> self(new FramePermissionReports(view));
  self->message_handler_ = g_signal_connect(view, "user-message-received",
                                            G_CALLBACK(on_user_message_received), self.get());
  return self;
}

FramePermissionReports::~FramePermissionReports() {
  g_signal_handler_disconnect(view_, message_handler_);
}

std::optional<Asker> FramePermissionReports::asker(WebKitPermissionRequest* request) {
  const std::optional<PermissionCall> call = call_of(request);
  const char* uri = webkit_web_view_get_uri(view_);
  if (!call) return std::nullopt;
  // A view with no address yet gives null, passed on as an empty string.
  return askers_.attribute(*call, uri ? uri : "");
}

gboolean FramePermissionReports::on_user_message_received(WebKitWebView*,
                                                          WebKitUserMessage* message,
                                                          gpointer data) {
  auto* self = static_cast<FramePermissionReports*>(data);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == permission_reports::kAskedMessage) {
    // The type is checked first because g_variant_get requires a matching format. A malformed
    // report is dropped but still counts as handled.
    if (!parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(permission_reports::kAskedFormat))) {
      return TRUE;
    }
    guint64 report = 0;
    const char* key = nullptr;
    const char* frame_origin = nullptr;
    // The `&s` strings are borrowed from `parameters`: they must not be freed, nor used after the
    // message is gone.
    g_variant_get(parameters, "(t&s&s)", &report, &key, &frame_origin);
    const std::optional<PermissionCall> call = permission_call_from_key(key);
    if (call) self->askers_.asked(report, *call, frame_origin);
    return TRUE;
  }
  if (name == permission_reports::kSettledMessage) {
    if (parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(permission_reports::kSettledFormat))) {
      guint64 report = 0;
      g_variant_get(parameters, permission_reports::kSettledFormat, &report);
      self->askers_.settled(report);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace velmora::gtk
