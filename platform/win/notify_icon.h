#pragma once

// The notification-area icon through Shell_NotifyIconW. Private to
// platform/win.

#include <memory>

#include "base/result.h"
#include "platform/tray.h"

namespace velmora::win {

class NotifyIcon : public platform::Tray {
 public:
  // Adds the icon; it stays until remove() or destruction, and is added
  // again when the notification area restarts.
  [[nodiscard]] static Result<std::unique_ptr<NotifyIcon>> create(
      platform::TrayIconSettings settings);

  virtual void remove() = 0;
  // Adds the icon again after remove(); nothing happens while it is shown.
  virtual void restore() = 0;
};

}  // namespace velmora::win
