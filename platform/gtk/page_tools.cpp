/*
 * Adds find, print, zoom, a context menu and full-screen reports to one web view and its window.
 * attach() lays out the view with its find bar and connects the signal handlers, which get the
 * PageTools object back through their data pointer. Keys, wheel and menu then lead into a few
 * shared methods: zoom changes go through zoom_to(), and each print request ends in
 * run_print_dialog(). The object must stay at one address while attached, and its destructor
 * disconnects the handlers.
 */
#include "platform/gtk/page_tools.h"

#include <cmath>

#include "web/zoom_levels.h"

namespace velmora::gtk {
namespace {

// What a key press asks for. None makes on_key_press() pass the event on untouched.
enum class Shortcut { None, Find, Print, ZoomIn, ZoomOut, ZoomReset };

// Ctrl with nothing else but, where a layout needs it for the key, Shift.
Shortcut shortcut_for(const GdkEventKey* event) {
  // The mask drops states such as Num Lock, which would otherwise make the comparison below fail.
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // Shift is taken out before comparing: Ctrl+Shift passes, while Ctrl+Alt keeps its Alt bit and
  // gives None.
  if ((modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return Shortcut::None;
  const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    // Shift is accepted here because many layouts type plus as Shift and the equal key. The equal
    // case below lets the same key zoom in without Shift.
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
      return Shortcut::ZoomIn;
    case GDK_KEY_equal:
      return shift ? Shortcut::None : Shortcut::ZoomIn;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
      return shift ? Shortcut::None : Shortcut::ZoomOut;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return shift ? Shortcut::None : Shortcut::ZoomReset;
    case GDK_KEY_f:
      return shift ? Shortcut::None : Shortcut::Find;
    case GDK_KEY_p:
      return shift ? Shortcut::None : Shortcut::Print;
    default:
      return Shortcut::None;
  }
}

}  // namespace

PageTools::PageTools(GtkWindow* window, WebKitWebView* view, const platform::WebViewHooks& hooks)
    : window_(window), view_(view), hooks_(hooks) {}

std::unique_ptr<PageTools> PageTools::attach(GtkWindow* window, GtkBox* content,
                                             WebKitWebView* view, double zoom_level,
                                             const platform::WebViewHooks& hooks) {
  std::unique_ptr<PageTools> self(new PageTools(window, view, hooks));
  self->find_bar_ = FindBar::create(view);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  // The bar floats over the view, so opening it does not resize the page.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), self->find_bar_->widget());
  gtk_box_pack_start(content, overlay, TRUE, TRUE, 0);

  // Set directly and not through zoom_to(), so the starting level is not reported to zoom_changed
  // as a change.
  webkit_web_view_set_zoom_level(view, zoom_level);

  PageTools* raw = self.get();
  self->menu_actions_.can_open_in_browser = hooks.can_open_in_browser;
  self->menu_actions_.open_in_browser = hooks.open_in_browser;
  // The menu gets the address of menu_actions_ and this action holds a bare pointer, so both
  // depend on the object staying in place.
  self->menu_actions_.print = [raw] { raw->print(); };
  attach_context_menu(view, &self->menu_actions_);

  // Before the window's own handler, which hands keys to the focused widget:
  // Ctrl+F opens the find bar from a text field too, as in a browser.
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), raw);
  // GDK delivers wheel and smooth scroll events only to widgets that ask for them.
  gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), raw);
  g_signal_connect(view, "print", G_CALLBACK(on_print), raw);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_full_screen), raw);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(on_leave_full_screen), raw);
  return self;
}

// Handlers are matched by their data pointer, so those registered with the address of
// menu_actions_ need a call of their own. One left connected would run with a dangling pointer.
PageTools::~PageTools() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), &menu_actions_);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void PageTools::zoom_to(double level) {
  // Levels closer than 1e-9 count as equal, so Ctrl+0 at the default zoom neither sets the level
  // again nor calls the hook.
  if (std::abs(level - webkit_web_view_get_zoom_level(view_.get())) < 1e-9) return;
  webkit_web_view_set_zoom_level(view_.get(), level);
  if (hooks_.zoom_changed) hooks_.zoom_changed(level);
}

void PageTools::print() {
  // The operation is released on return, which comes after the dialog has closed, since running it
  // blocks.
  GRefPtr<WebKitPrintOperation> operation = adopt_gref(webkit_print_operation_new(view_.get()));
  run_print_dialog(operation.get());
}

// Ctrl+P, the menu and the page's own print requests all meet here, so one flag covers them.
void PageTools::run_print_dialog(WebKitPrintOperation* operation) {
  // The dialog is modal and runs its own loop; a second Ctrl+P or
  // window.print() meanwhile would stack a second dialog over it.
  if (printing_) return;
  printing_ = true;
  (void)webkit_print_operation_run_dialog(operation, window_.get());
  printing_ = false;
}

gboolean PageTools::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<PageTools*>(data);
  const double level = webkit_web_view_get_zoom_level(self->view_.get());
  switch (shortcut_for(event)) {
    case Shortcut::None:
      return FALSE;
    case Shortcut::Find:
      self->find_bar_->open();
      return TRUE;
    case Shortcut::Print:
      self->print();
      return TRUE;
    case Shortcut::ZoomIn:
      self->zoom_to(zoom_in(level));
      return TRUE;
    case Shortcut::ZoomOut:
      self->zoom_to(zoom_out(level));
      return TRUE;
    case Shortcut::ZoomReset:
      self->zoom_to(kDefaultZoom);
      return TRUE;
  }
  return FALSE;
}

gboolean PageTools::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto* self = static_cast<PageTools*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  // Only Ctrl alone zooms. Any other scroll goes to the page and clears the collected fraction, so
  // it cannot leak into a later zoom gesture.
  if (modifiers != GDK_CONTROL_MASK) {
    self->scroll_delta_ = 0;
    return FALSE;
  }
  double notches = 0;
  if (event->direction == GDK_SCROLL_UP) notches = -1;
  if (event->direction == GDK_SCROLL_DOWN) notches = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) {
    // Touchpads send fractions of a notch, which add up until a whole one is reached. Three deltas
    // of 0.4 give 0.4, 0.8 and 1.2: the third zooms out once and leaves 0.2. Truncating towards
    // zero treats both directions alike, so -0.7 is not yet a step. A single delta of 3 uses up
    // three notches but still moves one level.
    self->scroll_delta_ += event->delta_y;
    notches = std::trunc(self->scroll_delta_);
    self->scroll_delta_ -= notches;
  }
  const double level = webkit_web_view_get_zoom_level(self->view_.get());
  // Wheel up (away from the user) enlarges, as in a browser.
  if (notches < 0) self->zoom_to(zoom_in(level));
  if (notches > 0) self->zoom_to(zoom_out(level));
  // Taken even when no full notch was reached, so the page does not scroll while Ctrl is held.
  return TRUE;
}

gboolean PageTools::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  static_cast<PageTools*>(data)->run_print_dialog(operation);
  // TRUE keeps the engine from showing its own dialog, also when the request was dropped because
  // one is already open.
  return TRUE;
}

// Both run before the engine's own handlers, which change the window; the
// engine goes on with them.
gboolean PageTools::on_enter_full_screen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<PageTools*>(data);
  // The callback is optional, and the engine's switch goes ahead with or without it.
  if (self->page_full_screen_) self->page_full_screen_(PageFullScreen::Entered);
  return FALSE;
}

gboolean PageTools::on_leave_full_screen(WebKitWebView*, gpointer data) {
  auto* self = static_cast<PageTools*>(data);
  if (self->page_full_screen_) self->page_full_screen_(PageFullScreen::Left);
  return FALSE;
}

}  // namespace velmora::gtk
