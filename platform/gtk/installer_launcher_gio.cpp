#include "platform/gtk/installer_launcher_gio.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {
namespace {

class GioInstallerLauncher final : public platform::InstallerLauncher {
 public:
  explicit GioInstallerLauncher(platform::InstallerExitHooks hooks) : hooks_(std::move(hooks)) {}

  void before_exit() override {
    if (hooks_.before_exit) hooks_.before_exit();
  }

  void after_failed_start() override {
    if (hooks_.after_failed_start) hooks_.after_failed_start();
  }

  Result<void> start(const platform::InstallerLaunch& launch) override {
    // The package is opened as a document, by whichever program the desktop
    // has chosen for its content type; it takes no arguments from us.
    GErrorOut error;
    const GCharPtr uri(g_filename_to_uri(launch.file.c_str(), nullptr, error.out_param()));
    if (!uri) return error.to_error("cannot open " + launch.file + ": ");
    if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out_param())) {
      return error.to_error("cannot open " + launch.file + ": ");
    }
    return ok();
  }

  void exit_process() override {
    std::fflush(nullptr);
    std::_Exit(0);
  }

 private:
  platform::InstallerExitHooks hooks_;
};

}  // namespace

std::unique_ptr<platform::InstallerLauncher> create_installer_launcher(
    platform::InstallerExitHooks hooks) {
  return std::make_unique<GioInstallerLauncher>(std::move(hooks));
}

}  // namespace velmora::gtk
