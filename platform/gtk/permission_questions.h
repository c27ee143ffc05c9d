#pragma once

// Permission questions of a window's pages, asked in a bar above the page:
// notifications, microphone, camera and location. Each names the origin of
// the frame that asked and offers "Permitir" and "Bloquear"; the answer is
// remembered for that origin. A request whose frame cannot be told for sure
// names the page's origin, says an embedded site may be asking, and is
// neither decided by a remembered answer nor remembered.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/frame_permission_reports.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/site_permissions.h"

namespace velmora::gtk {

class PermissionQuestions {
 public:
  // Asks in `bar_area`, a vertical box above `view`. The view, the box and
  // `permissions` must outlive the result.
  [[nodiscard]] static std::unique_ptr<PermissionQuestions> create(WebKitWebView* view,
                                                                   GtkBox* bar_area,
                                                                   SitePermissions& permissions);
  // Questions still open are withdrawn: their requests are denied.
  ~PermissionQuestions();
  PermissionQuestions(const PermissionQuestions&) = delete;
  PermissionQuestions& operator=(const PermissionQuestions&) = delete;

 private:
  struct Question {
    Asker asker;
    std::vector<PermissionKind> kinds;
    // Every request waiting for this answer: a page may ask again before
    // the user answers.
    std::vector<GRefPtr<WebKitPermissionRequest>> requests;
    GtkWidget* bar = nullptr;
  };

  PermissionQuestions(WebKitWebView* view, GtkBox* bar_area, SitePermissions& permissions)
      : view_(view),
        bar_area_(bar_area),
        permissions_(permissions),
        reports_(FramePermissionReports::create(view)) {}

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery*,
                                            gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_response(GtkInfoBar*, gint response, gpointer self);

  void ask(Asker asker, std::vector<PermissionKind> kinds, WebKitPermissionRequest* request);
  void answer(GtkWidget* bar, PermissionAnswer answer);
  void withdraw_all();

  WebKitWebView* view_;
  GtkBox* bar_area_;
  SitePermissions& permissions_;
  std::unique_ptr<FramePermissionReports> reports_;
  std::vector<std::unique_ptr<Question>> questions_;
  gulong request_handler_ = 0;
  gulong query_handler_ = 0;
  gulong load_handler_ = 0;
};

}  // namespace velmora::gtk
