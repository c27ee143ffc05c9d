#include "update/updater_facility.h"

#include <future>

#include "base/log.h"
#include "lifecycle/application.h"
#include "update/update_settings.h"

namespace velmora {
namespace {

// The shell's clean-up touches the tray, which belongs to the main thread,
// while the installer is started from a task's worker thread: the clean-up
// is carried out by the event loop and the task waits for it.
void clean_up_on_main_thread(const std::weak_ptr<Application>& weak_app) {
  const AppHandle app = weak_app.lock();
  if (!app) return;
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // The request holds the only promise: when there is no event loop to run
  // it, the request is dropped, the promise breaks and the wait ends.
  app->post([done = std::move(done)](Application& running) {
    running.pre_exit_cleanup();
    done->set_value();
  });
  finished.wait();
  // Runs only when the loop could not: the clean-up happens once at most.
  app->pre_exit_cleanup();
}

// The installer did not start, so the program stays: the main thread gives it
// back its tray and its single-instance claim before the error is shown, which
// is posted after this.
void restore_on_main_thread(const std::weak_ptr<Application>& weak_app) {
  const AppHandle app = weak_app.lock();
  if (!app) return;
  if (!app->post([](Application& running) { running.restore_after_cleanup(); })) {
    log_warning("the program could not be restored after a failed installer start");
  }
}

}  // namespace

Result<void> check_updater_configuration(const nlohmann::json* section) {
  if (!section) return ok();
  Result<UpdaterSettings> settings = read_updater_settings(*section);
  if (!settings) return std::move(settings).error();
  return ok();
}

UpdaterFacility::UpdaterFacility(std::vector<std::string> arguments, UpdaterPlatform platform)
    : platform_(std::move(platform)) {
  // The installer starts the program again with its arguments, not its path.
  if (!arguments.empty()) relaunch_arguments_.assign(arguments.begin() + 1, arguments.end());
}

Result<StartupContinuation> UpdaterFacility::initialise(Application& app) {
  TRY_VOID(check_updater_configuration(app.config().facility_settings("updater")));
  if (platform_.make_launcher) {
    const std::weak_ptr<Application> weak_app = app.shared_from_this();
    launcher_ = platform_.make_launcher(
        platform::InstallerExitHooks{[weak_app] { clean_up_on_main_thread(weak_app); },
                                     [weak_app] { restore_on_main_thread(weak_app); }});
  }
  return StartupContinuation::Continue;
}

Result<UpdateClient> UpdaterFacility::prepare_client(const Configuration& config) const {
  if (!platform_.executable_path || !platform_.http_client)
    return Error("this platform has no update client");
  return UpdateClient::prepare(config, relaunch_arguments_, platform_.executable_path(),
                               platform_.http_client());
}

}  // namespace velmora
