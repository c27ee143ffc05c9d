/*
 * Builds the page services shared by one web context and gives each view its own set of them.
 * create() makes the shared parts, and attach() ties a view to them through a WindowPageServices.
 * For a main window the caller holds that result. For a pop-up, attach_popup() keeps it in
 * popups_, keyed by window, until the window's "destroy" signal or the destructor removes it.
 */
#include "platform/gtk/page_services.h"

#include <string>

#include "config/build_settings.h"

namespace velmora::gtk {

Result<std::unique_ptr<PageServices>> PageServices::create(
    WebKitWebContext* context, const Configuration& config, const platform::Folders& folders,
    std::shared_ptr<const platform::FileReplacer> files) {
  const std::string folder = TRY(folders.app_data_folder(config.app_id()));
  std::unique_ptr<PageServices> self(new PageServices());
  self->desktop_ =
      DesktopNotifications::create(std::string(build::kProductName), config.default_icon());
  self->permissions_ = SitePermissions::create(
      context, folder + "/" + std::string(kPermissionFileName), std::move(files));
  self->downloads_ = Downloads::create(context, self->desktop_);
  self->spelling_ = Spelling::create(context);
  return self;
}

std::unique_ptr<WindowPageServices> PageServices::attach(
    WebKitWebView* view, GtkBox* bar_area, std::function<void(std::string_view)> bring_forward) {
  auto services = std::make_unique<WindowPageServices>();
  services->questions = PermissionQuestions::create(view, bar_area, *permissions_);
  services->notifications = PageNotifications::create(view, desktop_, std::move(bring_forward));
  services->spelling = spelling_->watch(view);
  return services;
}

void PageServices::attach_popup(GtkWindow* window, WebKitWebView* view, GtkBox* bar_area) {
  GtkWindow* raised = window;
  Popup& popup = popups_[window];
  // The callback keeps a bare window pointer. That holds because the entry owning it is erased
  // when the window is destroyed.
  popup.services = attach(view, bar_area, [raised](std::string_view activation_token) {
    gtk_window_deiconify(raised);
    if (!activation_token.empty()) {
      // Set before presenting, so that the request to raise the window can carry the desktop's
      // token.
      gtk_window_set_startup_id(raised, std::string(activation_token).c_str());
    }
    gtk_window_present(raised);
  });
  // The window's own handlers of "destroy" run before its children go, so
  // the view is still there to be detached from.
  popup.destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(on_popup_destroyed), this);
}

void PageServices::on_popup_destroyed(GtkWidget* window, gpointer data) {
  auto* self = static_cast<PageServices*>(data);
  const auto found = self->popups_.find(GTK_WINDOW(window));
  if (found == self->popups_.end()) return;
  g_signal_handler_disconnect(window, found->second.destroy_handler);
  self->popups_.erase(found);
}

// Pop-ups still open at the end go with the services: their views reach
// them through the handlers attached to them.
PageServices::~PageServices() {
  // Moved out first, so the loop walks a map that no handler can reach through popups_.
  std::map<GtkWindow*, Popup> popups = std::move(popups_);
  for (auto& [window, popup] : popups) {
    // Disconnected before the destroy call below, which would otherwise run on_popup_destroyed()
    // on a half-destroyed object.
    g_signal_handler_disconnect(window, popup.destroy_handler);
    // The services disconnect their handlers from the view, so they must go while the window still
    // holds it.
    popup.services.reset();
    gtk_widget_destroy(GTK_WIDGET(window));
  }
}

}  // namespace velmora::gtk
