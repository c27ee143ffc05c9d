#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/page_services.h"

namespace velmora::gtk {

// Opens the pop-up window that a page asked for: a web view related to
// `opener` (same profile, cookies and storage), in a plain window shown when
// the page is ready, without the main window's hooks or scripts. Its pages'
// permission questions and notifications are served by `services` as the main
// window's are; without services (none attached yet) they are denied. Returns
// the new web view for WebKit's "create" signal.
GtkWidget* open_popup_window(WebKitWebView* opener, PageServices* services);

}  // namespace velmora::gtk
