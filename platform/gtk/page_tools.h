#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/gtk/context_menu.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/gtk_tracked_window.h"
#include "platform/web_window.h"

namespace velmora::gtk {

// What a browser window offers around its page: Ctrl+F and the find bar,
// zoom with Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel, printing with
// Ctrl+P and window.print(), and the context menu. Only those keys are
// taken; every other key reaches the page as before.
class PageTools {
 public:
  // Puts `view` into `window` under the find bar. `hooks` must outlive the
  // tools; the zoom level starts at `zoom_level`.
  // Puts the view, with the find bar over it, at the end of `content` (a
  // vertical box filling `window`).
  [[nodiscard]] static std::unique_ptr<PageTools> attach(GtkWindow* window, GtkBox* content,
                                                         WebKitWebView* view, double zoom_level,
                                                         const platform::WebViewHooks& hooks);
  ~PageTools();
  PageTools(const PageTools&) = delete;
  PageTools& operator=(const PageTools&) = delete;

  // Hears when the page takes the window to full screen (a video) and gives
  // it back, each time before the window changes.
  void on_page_full_screen(std::function<void(PageFullScreen)> handler) {
    page_full_screen_ = std::move(handler);
  }

 private:
  PageTools(GtkWindow* window, WebKitWebView* view, const platform::WebViewHooks& hooks);

  void zoom_to(double level);
  void print();
  void run_print_dialog(WebKitPrintOperation* operation);

  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);
  static gboolean on_enter_full_screen(WebKitWebView*, gpointer self);
  static gboolean on_leave_full_screen(WebKitWebView*, gpointer self);

  GRefPtr<GtkWindow> window_;
  GRefPtr<WebKitWebView> view_;
  const platform::WebViewHooks& hooks_;
  std::unique_ptr<FindBar> find_bar_;
  ContextMenuActions menu_actions_;
  // Smooth scrolling reports fractions of a wheel notch; a whole notch
  // makes one zoom step.
  double scroll_delta_ = 0;
  bool printing_ = false;
  std::function<void(PageFullScreen)> page_full_screen_;
};

}  // namespace velmora::gtk
