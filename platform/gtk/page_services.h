#pragma once

// What the engine leaves to the program that embeds it, for every window:
// downloads, permission questions, desktop notifications and spelling.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"
#include "platform/gtk/desktop_notifications.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/page_notifications.h"
#include "platform/gtk/permission_questions.h"
#include "platform/gtk/site_permissions.h"
#include "platform/gtk/spelling.h"

namespace velmora::gtk {

// What one window's view holds; dropping it detaches the view.
struct WindowPageServices {
  std::unique_ptr<PermissionQuestions> questions;
  std::unique_ptr<PageNotifications> notifications;
  std::unique_ptr<SpellingWatch> spelling;
};

class PageServices {
 public:
  // The answers to permission questions live in the application data
  // folder. `context` must outlive the result.
  [[nodiscard]] static Result<std::unique_ptr<PageServices>> create(
      WebKitWebContext* context, const Configuration& config, const platform::Folders& folders,
      std::shared_ptr<const platform::FileReplacer> files);

  // Asks the view's permission questions in `bar_area` (a box above the
  // view) and shows its pages' notifications; `bring_forward` raises the
  // view's window when one of them is clicked.
  [[nodiscard]] std::unique_ptr<WindowPageServices> attach(
      WebKitWebView* view, GtkBox* bar_area,
      std::function<void(std::string_view activation_token)> bring_forward);

  // Serves a pop-up window's view as attach() serves a main window's, with
  // the same answers, for as long as `window` lives; clicking one of its
  // pages' notifications brings the pop-up forward. Pop-ups still open when
  // this object goes are destroyed with it.
  void attach_popup(GtkWindow* window, WebKitWebView* view, GtkBox* bar_area);

  ~PageServices();
  PageServices(const PageServices&) = delete;
  PageServices& operator=(const PageServices&) = delete;

 private:
  struct Popup {
    std::unique_ptr<WindowPageServices> services;
    gulong destroy_handler = 0;
  };

  PageServices() = default;

  static void on_popup_destroyed(GtkWidget* window, gpointer self);

  std::shared_ptr<DesktopNotifications> desktop_;
  std::unique_ptr<SitePermissions> permissions_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<Spelling> spelling_;
  // Declared last, so dropped first: they hold parts of the above.
  std::map<GtkWindow*, Popup> popups_;
};

}  // namespace velmora::gtk
