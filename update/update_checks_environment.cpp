/*
 * Connects the update checks to the running application. ApplicationEnvironment forwards dialogs
 * and tasks to the application, and its prepare() builds a client from the current configuration
 * and wraps it in a ClientSession. The overloads that take an AppHandle wrap it in such an
 * environment and call those that take an environment.
 */
#include "update/update_checks.h"
#include "update/updater_facility.h"

namespace velmora {
namespace {

// Owns its client but only borrows the launcher, which may be null and must otherwise outlive the
// session.
class ClientSession final : public UpdateSession {
 public:
  ClientSession(UpdateClient client, platform::InstallerLauncher* launcher)
      : client_(std::move(client)), launcher_(launcher) {}

  Result<std::optional<UpdateRecord>> check() override { return client_.check(); }

  Result<void> download_and_install(const UpdateRecord& record) override {
    // Tested here and not in prepare(), so check() still works on a platform without a launcher.
    // The error comes before any download starts.
    if (!launcher_) return Error("this platform cannot start an installer");
    return client_.download_and_install(record, *launcher_);
  }

 private:
  UpdateClient client_;
  platform::InstallerLauncher* launcher_;
};

class ApplicationEnvironment final : public UpdateCheckEnvironment {
 public:
  explicit ApplicationEnvironment(AppHandle app) : app_(std::move(app)) {}

  Result<std::unique_ptr<UpdateSession>> prepare() override {
    // The facility may be absent; that becomes an ordinary error for the caller to handle.
    const auto* updater = app_->facility<UpdaterFacility>();
    if (!updater) return Error("the update client is not available");
    UpdateClient client = TRY(updater->prepare_client(app_->config()));
    return std::unique_ptr<UpdateSession>(
        std::make_unique<ClientSession>(std::move(client), updater->launcher()));
  }

  bool ask(const platform::DialogRequest& request) override { return app_->dialogs().ask(request); }

  void spawn(std::function<void()> task) override { app_->tasks().spawn(std::move(task)); }

  void spawn_after(std::chrono::seconds delay, std::function<void()> task) override {
    app_->tasks().spawn_after(delay, std::move(task));
  }

 private:
  AppHandle app_;
};

}  // namespace

std::shared_ptr<UpdateCheckEnvironment> application_update_environment(const AppHandle& app) {
  return std::make_shared<ApplicationEnvironment>(app);
}

void start_background_update_check(const AppHandle& app) {
  start_background_update_check(application_update_environment(app));
}

void start_manual_update_check(const AppHandle& app) {
  start_manual_update_check(application_update_environment(app));
}

}  // namespace velmora
