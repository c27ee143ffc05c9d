#pragma once

// The desktop window shell: the event loop on the main thread and the windows
// in it. Created only after the single-instance guard has let start-up go on,
// since creating it opens the display.

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/tray.h"
#include "platform/web_window.h"
#include "platform/window_geometry.h"

namespace velmora::platform {

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Runs the event loop on the calling (main) thread. `setup` runs once, on
  // the loop's first turn; its error is fatal. Returns the exit status that
  // ended the loop.
  [[nodiscard]] virtual int run(std::function<Result<void>()> setup) = 0;

  // Asks the loop to end with `status`. Returns false when the request cannot
  // be delivered (the loop is not running).
  virtual bool request_exit(int status) = 0;

  // Runs `task` on the main thread, soon. Safe to call from any thread.
  // Returns false when no loop will run it (not started yet, or ended): the
  // task is then destroyed at once, so whoever waits on what it holds hears
  // "no" instead of waiting forever. Tasks still queued when the loop ends
  // are destroyed unrun in the same way.
  [[nodiscard]] virtual bool post(std::function<void()> task) = 0;

  [[nodiscard]] virtual Result<WebWindow*> create_web_window(const WebWindowSettings& settings,
                                                             WebViewHooks hooks) = 0;

  // The window with this label, or null. Main thread only.
  [[nodiscard]] virtual WebWindow* find_window(std::string_view label) = 0;

  // Shows the notification-area icon, which stays until pre_exit_cleanup. A
  // desktop without a notification area is no error: the tray then says it
  // is not shown. Only a shell that has no tray at all refuses.
  [[nodiscard]] virtual Result<Tray*> create_tray(TrayIconSettings settings) {
    (void)settings;
    return Error("this window shell has no tray");
  }

  // Releases what the shell shows outside its windows (the tray icon).
  virtual void pre_exit_cleanup() = 0;

  // Shows again what pre_exit_cleanup released, when the exit it prepared
  // did not happen. Main thread only.
  virtual void restore_after_cleanup() {}

  // The desktop session is ending (logoff, shutdown) and the process may be
  // ended as soon as the shell's answer returns: `exit_work` is then done at
  // once, on the main thread, before the shell answers. Shells whose session
  // end arrives as an ordinary request to exit need not call it.
  virtual void on_session_end(std::function<void()> exit_work) { (void)exit_work; }

  // `observer` hears of every window the shell creates from now on, before
  // the window is shown. It must outlive the shell's windows.
  virtual void add_window_creation_observer(WindowCreationObserver* observer) { (void)observer; }
};

}  // namespace velmora::platform
