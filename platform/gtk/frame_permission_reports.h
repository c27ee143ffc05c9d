#pragma once

// The window's side of the permission reports (web_extension/): it reads the
// reports of a view's frames and tells which frame made each permission
// request of the engine, or that it cannot tell for sure.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string_view>

#include "web/permission_askers.h"

namespace velmora::gtk {

class FramePermissionReports {
 public:
  // Reads the reports that reach `view`, which must outlive the result.
  [[nodiscard]] static std::unique_ptr<FramePermissionReports> create(WebKitWebView* view);
  ~FramePermissionReports();
  FramePermissionReports(const FramePermissionReports&) = delete;
  FramePermissionReports& operator=(const FramePermissionReports&) = delete;

  // Who made `request` (notifications, microphone or camera, location), which
  // came now; none when the page shown has no origin to name.
  [[nodiscard]] std::optional<Asker> asker(WebKitPermissionRequest* request);
  // Whether a frame of another origin than `origin` is asking for `call`.
  [[nodiscard]] bool open_for_others(PermissionCall call, std::string_view origin) const {
    return askers_.open_for_others(call, origin);
  }
  // A new page was committed in the view.
  void page_changed() { askers_.page_changed(); }

 private:
  explicit FramePermissionReports(WebKitWebView* view) : view_(view) {}

  static gboolean on_user_message_received(WebKitWebView*, WebKitUserMessage* message,
                                           gpointer self);

  WebKitWebView* view_;
  PermissionAskers askers_;
  gulong message_handler_ = 0;
};

}  // namespace velmora::gtk
