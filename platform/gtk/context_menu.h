#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "base/url.h"

namespace velmora::gtk {

// What the context menu offers beyond the engine's own entries.
struct ContextMenuActions {
  // Whether a link may go to the browser, and handing it there. Without
  // them the menu offers no "Abrir no navegador".
  std::function<bool(const Url&)> can_open_in_browser;
  std::function<void(const Url&)> open_in_browser;
  // Opens the print dialog for the page. Without it there is no "Imprimir…".
  std::function<void()> print;
};

// Turns the engine's context menu into one for an application window: the
// editing, spelling, copying and media entries, in Portuguese, plus "Abrir no
// navegador" on links and "Imprimir…"; nothing that navigates, opens new
// windows, downloads or inspects. Returns the "context-menu" handler's id;
// `actions` must outlive the view's handler (the caller disconnects it).
gulong attach_context_menu(WebKitWebView* view, const ContextMenuActions* actions);

}  // namespace velmora::gtk
