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
  explicit GioInstallerLauncher(std::function<void()> before_exit)
      : before_exit_(std::move(before_exit)) {}

  void before_exit() override {
    if (before_exit_) before_exit_();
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
  std::function<void()> before_exit_;
};

}  // namespace

std::unique_ptr<platform::InstallerLauncher> create_installer_launcher(
    std::function<void()> before_exit) {
  return std::make_unique<GioInstallerLauncher>(std::move(before_exit));
}

}  // namespace velmora::gtk
