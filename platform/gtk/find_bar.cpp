#include "platform/gtk/find_bar.h"

#include <string>
#include <utility>

namespace velmora::gtk {
namespace {

// The engine counts at most this many matches; more show as "1000+".
constexpr guint kMostMatchesCounted = 1000;

constexpr const char* kFindLabel = "Localizar na página";

// The current match is the page's selection, which the engine draws in the
// grey of an unfocused selection while the focus is in the bar: on a dark
// page it cannot be told from the text around it. While the bar is open the
// selection is drawn in orange wherever the focus is, apart from the other
// matches' yellow and from the pages' own colours. The engine lightens an
// opaque selection colour for a light page and so darkens it on a dark one;
// it leaves a translucent colour as it is, hence the alpha.
constexpr const char* kCurrentMatchStyle =
    "::selection { background-color: rgba(255, 150, 50, 0.99) !important;"
    " color: #000000 !important; }";

constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

bool shift_held(const GdkEventKey* event) {
  return (event->state & GDK_SHIFT_MASK) != 0;
}

bool is_enter(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      finder_(webkit_web_view_get_find_controller(view)),
      match_style_(
          webkit_user_style_sheet_new(kCurrentMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                      WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr),
          webkit_user_style_sheet_unref) {}

std::unique_ptr<FindBar> FindBar::create(WebKitWebView* view) {
  std::unique_ptr<FindBar> self(new FindBar(view));

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  self->bar_ = GRefPtr<GtkWidget>(bar);
  gtk_widget_set_name(bar, "velmora-find-bar");
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "background");
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "frame");
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar, 8);
  gtk_widget_set_margin_end(bar, 16);
  gtk_container_set_border_width(GTK_CONTAINER(bar), 6);

  self->entry_ = GRefPtr<GtkWidget>(gtk_search_entry_new());
  gtk_entry_set_placeholder_text(GTK_ENTRY(self->entry_.get()), kFindLabel);
  // A placeholder is no name for screen readers.
  atk_object_set_name(gtk_widget_get_accessible(self->entry_.get()), kFindLabel);
  gtk_entry_set_width_chars(GTK_ENTRY(self->entry_.get()), 24);
  self->status_ = gtk_label_new("");
  gtk_widget_set_size_request(self->status_, 110, -1);
  gtk_label_set_xalign(GTK_LABEL(self->status_), 0.0f);
  GtkWidget* previous_button = icon_button("go-up-symbolic", "Anterior (Shift+Enter)");
  GtkWidget* next_button = icon_button("go-down-symbolic", "Próximo (Enter)");
  GtkWidget* close_button = icon_button("window-close-symbolic", "Fechar (Esc)");
  for (GtkWidget* child :
       {self->entry_.get(), self->status_, previous_button, next_button, close_button}) {
    gtk_box_pack_start(GTK_BOX(bar), child, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(bar);
  // The window shows its widgets with gtk_widget_show_all; the bar waits
  // for Ctrl+F.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_widget_hide(bar);

  FindBar* raw = self.get();
  g_signal_connect(self->entry_.get(), "search-changed", G_CALLBACK(on_search_changed), raw);
  g_signal_connect(self->entry_.get(), "key-press-event", G_CALLBACK(on_entry_key), raw);
  g_signal_connect(self->entry_.get(), "stop-search", G_CALLBACK(on_stop_search), raw);
  g_signal_connect_swapped(previous_button, "clicked", G_CALLBACK(+[](FindBar* find_bar) {
                             webkit_find_controller_search_previous(find_bar->finder_.get());
                           }),
                           raw);
  g_signal_connect_swapped(next_button, "clicked", G_CALLBACK(+[](FindBar* find_bar) {
                             webkit_find_controller_search_next(find_bar->finder_.get());
                           }),
                           raw);
  g_signal_connect_swapped(close_button, "clicked",
                           G_CALLBACK(+[](FindBar* find_bar) { find_bar->close(); }), raw);
  g_signal_connect(self->finder_.get(), "found-text", G_CALLBACK(on_found), raw);
  g_signal_connect(self->finder_.get(), "failed-to-find-text", G_CALLBACK(on_not_found), raw);
  return self;
}

FindBar::~FindBar() {
  hide_current_match_style();
  g_signal_handlers_disconnect_by_data(finder_.get(), this);
  g_signal_handlers_disconnect_by_data(entry_.get(), this);
  // The buttons' handlers are swapped: their data is this bar too.
  gtk_container_foreach(
      GTK_CONTAINER(bar_.get()),
      [](GtkWidget* child, gpointer self) { g_signal_handlers_disconnect_by_data(child, self); },
      this);
}

void FindBar::open() {
  show_current_match_style();
  gtk_widget_show(bar_.get());
  gtk_widget_grab_focus(entry_.get());
  gtk_editable_select_region(GTK_EDITABLE(entry_.get()), 0, -1);
  // Reopening over a page that changed finds the text again.
  search();
}

void FindBar::close() {
  if (!gtk_widget_get_visible(bar_.get())) return;
  webkit_find_controller_search_finish(finder_.get());
  hide_current_match_style();
  gtk_widget_hide(bar_.get());
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_.get()));
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_.get());
    gtk_label_set_text(GTK_LABEL(status_), "");
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry_.get()), "error");
    return;
  }
  counting_ = true;
  webkit_find_controller_search(finder_.get(), text, kFindOptions, kMostMatchesCounted);
}

void FindBar::show_matches(guint count) {
  gtk_style_context_remove_class(gtk_widget_get_style_context(entry_.get()), "error");
  std::string text;
  if (count > kMostMatchesCounted) {
    text = std::to_string(kMostMatchesCounted) + "+ resultados";
  } else {
    text = std::to_string(count) + (count == 1 ? " resultado" : " resultados");
  }
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
}

void FindBar::show_no_matches() {
  gtk_style_context_add_class(gtk_widget_get_style_context(entry_.get()), "error");
  gtk_label_set_text(GTK_LABEL(status_), "Nenhum resultado");
}

void FindBar::show_current_match_style() {
  if (match_style_shown_) return;
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view_.get()),
                                              match_style_.get());
  match_style_shown_ = true;
}

void FindBar::hide_current_match_style() {
  if (!match_style_shown_) return;
  webkit_user_content_manager_remove_style_sheet(
      webkit_web_view_get_user_content_manager(view_.get()), match_style_.get());
  match_style_shown_ = false;
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->search();
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  if (!is_enter(event->keyval)) return FALSE;
  const char* text = gtk_entry_get_text(GTK_ENTRY(self->entry_.get()));
  if (!text || !*text) return TRUE;
  if (shift_held(event)) {
    webkit_find_controller_search_previous(self->finder_.get());
  } else {
    webkit_find_controller_search_next(self->finder_.get());
  }
  return TRUE;
}

void FindBar::on_stop_search(GtkSearchEntry*, gpointer self) {
  static_cast<FindBar*>(self)->close();
}

void FindBar::on_found(WebKitFindController*, guint count, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  if (!std::exchange(self->counting_, false)) return;
  self->show_matches(count);
}

void FindBar::on_not_found(WebKitFindController*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  self->counting_ = false;
  self->show_no_matches();
}

}  // namespace velmora::gtk
