#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {

// The find-in-page bar over the top right corner of a web view: typing
// searches as it goes, Enter and Shift+Enter go to the next and the previous
// match, a search without matches says so, and Esc closes the bar.
class FindBar {
 public:
  [[nodiscard]] static std::unique_ptr<FindBar> create(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // The bar's widget, hidden until open(); the caller places it.
  [[nodiscard]] GtkWidget* widget() const { return bar_.get(); }

  // Shows the bar and selects its text, so typing replaces the last search.
  void open();
  void close();

 private:
  explicit FindBar(WebKitWebView* view);

  void search();
  void show_matches(guint count);
  void show_no_matches();

  static void on_search_changed(GtkSearchEntry*, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_stop_search(GtkSearchEntry*, gpointer self);
  static void on_found(WebKitFindController*, guint count, gpointer self);
  static void on_not_found(WebKitFindController*, gpointer self);

  void show_current_match_style();
  void hide_current_match_style();

  GRefPtr<WebKitWebView> view_;
  GRefPtr<WebKitFindController> finder_;
  GRefPtr<GtkWidget> bar_;
  // Held, since its handlers are disconnected after the window has
  // destroyed its widgets.
  GRefPtr<GtkWidget> entry_;
  GtkWidget* status_ = nullptr;
  // Colours the current match while the bar is open.
  std::unique_ptr<WebKitUserStyleSheet, decltype(&webkit_user_style_sheet_unref)> match_style_;
  bool match_style_shown_ = false;
  // Whether the next answer of the engine is that of a new search: only that
  // one counts the page's matches; moving to the next or previous match
  // reports a count of one.
  bool counting_ = false;
};

}  // namespace velmora::gtk
