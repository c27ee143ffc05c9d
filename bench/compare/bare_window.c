// The bare reference for the comparison: one GTK window with one web view
// that loads the Workspace directly and paints in software, with the
// engine's defaults otherwise. No start page, no probe, no tray, no document
// script: what the shell adds is measured against this.
//   bare_window URL [document-viewer]
// The second argument sets the engine's smallest cache model, to measure what
// it saves before our program takes it up.
// Closing the window only hides it, as ours does with a notification area,
// so the hidden idle cost can be measured the same way.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean hide_on_delete(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  gtk_widget_hide(window);
  return TRUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2 || argc > 3) {
    g_printerr("usage: bare_window URL [document-viewer]\n");
    return 2;
  }
  if (argc == 3 && g_strcmp0(argv[2], "document-viewer") == 0) {
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_delete), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
