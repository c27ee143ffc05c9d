#pragma once

// Starting the installer of a staged update and ending the program so that
// the installer can replace it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace velmora::platform {

struct InstallerLaunch {
  // What to open: the setup program, the system's msiexec, or on Linux the
  // staged Debian package itself, which the desktop's default handler for its
  // type opens.
  std::string file;
  // The arguments, each already escaped for the program that reads them, and
  // the same joined with single spaces into one parameter string.
  std::vector<std::string> arguments;
  std::string parameters;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;

  // The shell's pre-exit clean-up, run just before the installer starts.
  virtual void before_exit() = 0;

  // The installer did not start: takes back what before_exit gave up (the
  // tray, the single-instance claim), so the program goes on whole.
  virtual void after_failed_start() = 0;

  // Starts the installer and returns once it is started (it is not waited
  // for). The error text is shown to the user.
  [[nodiscard]] virtual Result<void> start(const InstallerLaunch& launch) = 0;

  // Ends the process with status 0 after a started installer. Only a test's
  // launcher returns from it.
  virtual void exit_process() = 0;
};

// What the application does around an installer's start: `before_exit` is
// the pre-exit clean-up, run just before it; `after_failed_start` undoes it
// when the start fails.
struct InstallerExitHooks {
  std::function<void()> before_exit;
  std::function<void()> after_failed_start;
};

// Makes the platform's installer launcher.
using InstallerLauncherFactory =
    std::function<std::unique_ptr<InstallerLauncher>(InstallerExitHooks hooks)>;

}  // namespace velmora::platform
