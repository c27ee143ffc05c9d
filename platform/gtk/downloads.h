#pragma once

// Downloads of every window: saved in the user's download folder under the
// server's name made safe, written under a temporary name until complete,
// never over an existing file, with desktop notices of their progress and
// end.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/desktop_notifications.h"

namespace velmora::gtk {

class Downloads {
 public:
  // `context` must outlive the result.
  [[nodiscard]] static std::unique_ptr<Downloads> create(
      WebKitWebContext* context, std::shared_ptr<DesktopNotifications> desktop);
  // Downloads still running are cancelled and their partial files removed.
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  struct Job;

 private:
  Downloads() = default;
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
  void finish(Job* job);

  WebKitWebContext* context_ = nullptr;
  std::shared_ptr<DesktopNotifications> desktop_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::vector<std::shared_ptr<Notice>> finished_notices_;
  gulong started_handler_ = 0;
};

// Whether a response is a file to save rather than a page to show: an
// attachment, or content the engine cannot show.
[[nodiscard]] bool response_is_download(WebKitResponsePolicyDecision* decision);

// The folder downloads go to: the desktop's download folder, or ~/Downloads
// when none is configured.
[[nodiscard]] std::string download_folder();

}  // namespace velmora::gtk
