#include "platform/gtk/popup_window.h"

#include "platform/gtk/context_menu.h"

namespace velmora::gtk {
namespace {

void on_ready_to_show(WebKitWebView* view, gpointer window) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_resize(GTK_WINDOW(window), geometry.width, geometry.height);
  }
  gtk_widget_show_all(GTK_WIDGET(window));
}

void on_title_changed(GObject* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(view));
  gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}

// The page closed itself (window.close()).
void on_close(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// The page's process ended (a crash, the engine's memory limit, or the
// opener's process going down with it, since they share it). A reload would
// not bring the pop-up back as it was: its link to the page that opened it is
// gone, and a sign-in step reloaded would resend what was already used. So
// the blank window closes, and the user opens it again from the Workspace.
// The engine still uses the view after this signal, so the window goes once
// the signal is over.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer window) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer closing) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(closing));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window), g_object_unref);
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction*, gpointer services) {
  return open_popup_window(view, static_cast<PageServices*>(services));
}

}  // namespace

GtkWidget* open_popup_window(WebKitWebView* opener, PageServices* services) {
  // Related to the opener so it shares its profile and web process. The
  // engine builds the pop-up's page from the opener's configuration, user
  // content included, whatever content manager the view is given; the
  // shell's document script stays out of it because the navigation guard
  // runs that script in the main window's documents only.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  // Above the view, the questions its pages ask, as in the main window.
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar_area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(layout), bar_area, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(layout), view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), layout);
  if (services) {
    services->attach_popup(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), GTK_BOX(bar_area));
  }
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window);
  // A pop-up's own pop-ups are served alike; the services outlive every
  // window they serve, since they destroy those still open when they go.
  g_signal_connect(view, "create", G_CALLBACK(on_create), services);
  // A sign-in step's window gets the same menu as the main window, less the
  // entries that need the program (browser, printing); the actions live as
  // long as the process.
  static const ContextMenuActions kNoProgramActions;
  attach_context_menu(WEBKIT_WEB_VIEW(view), &kNoProgramActions);
  return view;
}

}  // namespace velmora::gtk
