#pragma once

#include <webkit2/webkit-web-extension.h>

namespace velmora::gtk::permission_reports {

// Has every frame of every page of this web process report its calls of the
// permission functions (Notification.requestPermission, getUserMedia,
// getCurrentPosition, watchPosition) to the page's window, with the frame's
// origin, before the engine makes its request.
void install(WebKitWebExtension* extension);

}  // namespace velmora::gtk::permission_reports
