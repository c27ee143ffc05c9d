#include "platform/gtk/message_dialogs.h"

#include <gtk/gtk.h>

#include <utility>

namespace velmora::gtk {
namespace {

constexpr int kAffirmativeResponse = GTK_RESPONSE_YES;
constexpr int kNegativeResponse = GTK_RESPONSE_NO;

const char* icon_name(platform::DialogIcon icon) {
  switch (icon) {
    case platform::DialogIcon::Information:
      return "dialog-information";
    case platform::DialogIcon::Warning:
      return "dialog-warning";
    case platform::DialogIcon::Error:
      return "dialog-error";
  }
  return "dialog-information";
}

GtkMessageType message_type(platform::DialogIcon icon) {
  switch (icon) {
    case platform::DialogIcon::Information:
      return GTK_MESSAGE_INFO;
    case platform::DialogIcon::Warning:
      return GTK_MESSAGE_WARNING;
    case platform::DialogIcon::Error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// One dialog on screen and the promise of its answer. It lives as long as the
// dialog's widget; a dialog destroyed without an answer (the program quits
// while it is open) answers false, so the asking task never waits forever.
class OpenDialog {
 public:
  explicit OpenDialog(std::promise<bool> answer) : answer_(std::move(answer)) {}
  ~OpenDialog() { give(false); }

  void give(bool value) {
    if (answered_) return;
    answered_ = true;
    answer_.set_value(value);
  }

 private:
  std::promise<bool> answer_;
  bool answered_ = false;
};

// Main thread.
void show_dialog(const platform::DialogRequest& request, std::promise<bool> answer) {
  const bool single_ok = !request.buttons.has_value();
  // No parent and no modal flag: no dialog of the program is owned by a
  // window, so the main window and the tray stay usable. The "%s" format
  // keeps the text plain; it is never parsed as markup.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(request.icon),
                                             single_ok ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                             request.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // GTK 3 no longer draws the message type's icon by itself; the dialog's
  // kind must still be seen, in the dialog and in the window's own icon.
  const char* icon = icon_name(request.icon);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog),
                               gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG));
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_icon_name(GTK_WINDOW(dialog), icon);

  int default_response = GTK_RESPONSE_OK;
  if (!single_ok) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons->affirmative.c_str(),
                          kAffirmativeResponse);
    gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons->negative.c_str(), kNegativeResponse);
    default_response = kAffirmativeResponse;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);

  auto* open = new OpenDialog(std::move(answer));
  g_object_set_data_full(G_OBJECT(dialog), "velmora-open-dialog", open,
                         [](gpointer data) { delete static_cast<OpenDialog*>(data); });
  // OK and the affirmative button answer true; the negative button, Esc and
  // the close button (both a delete-event response) answer false.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer) {
                     auto* state = static_cast<OpenDialog*>(
                         g_object_get_data(G_OBJECT(self), "velmora-open-dialog"));
                     state->give(response == GTK_RESPONSE_OK || response == kAffirmativeResponse);
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   nullptr);

  gtk_widget_show_all(dialog);
  if (GtkWidget* button =
          gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), default_response)) {
    gtk_widget_grab_focus(button);
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

// A request on its way to the event loop. When the loop drops it unshown,
// the answer is false.
struct PendingDialog {
  platform::DialogRequest request;
  std::promise<bool> answer;
  bool shown = false;

  ~PendingDialog() {
    if (!shown) answer.set_value(false);
  }
};

class GtkMessageDialogs final : public platform::MessageDialogs {
 public:
  std::future<bool> ask(platform::DialogRequest request) override {
    auto* pending = new PendingDialog{std::move(request), std::promise<bool>(), false};
    std::future<bool> answer = pending->answer.get_future();
    // The request waits for the event loop; the loop never waits for the
    // dialog, since the dialog is not run modally.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* dialog = static_cast<PendingDialog*>(data);
          dialog->shown = true;
          show_dialog(dialog->request, std::move(dialog->answer));
          return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<PendingDialog*>(data); });
    return answer;
  }
};

}  // namespace

std::unique_ptr<platform::MessageDialogs> create_message_dialogs() {
  return std::make_unique<GtkMessageDialogs>();
}

}  // namespace velmora::gtk
