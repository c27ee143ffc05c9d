#pragma once

// When the program looks for updates and how it tells the user: the
// background check that the set-up step starts, the manual check that the
// tray menu starts, and the offer that both make when a newer version is
// published. The decisions are written against UpdateCheckEnvironment, so
// they can run without the application, its dialogs or real waiting.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "lifecycle/application.h"
#include "platform/dialogs.h"
#include "update/update_client.h"

namespace velmora {

inline constexpr std::chrono::seconds kFirstBackgroundCheckDelay{6};
inline constexpr std::chrono::seconds kBackgroundCheckInterval{21600};

// One prepared update client.
class UpdateSession {
 public:
  virtual ~UpdateSession() = default;
  // None when there is no newer version.
  [[nodiscard]] virtual Result<std::optional<UpdateRecord>> check() = 0;
  // Returns only with an error: once the installer has started, the process
  // ends inside this call.
  [[nodiscard]] virtual Result<void> download_and_install(const UpdateRecord& record) = 0;
};

// What the checks use of the running application.
class UpdateCheckEnvironment {
 public:
  virtual ~UpdateCheckEnvironment() = default;
  // A new client for every check; may fail, which the checks keep quiet.
  [[nodiscard]] virtual Result<std::unique_ptr<UpdateSession>> prepare() = 0;
  // Shows the dialog and blocks the calling task until the user answers.
  virtual bool ask(const platform::DialogRequest& request) = 0;
  // Runs `task` as a detached task, at once or once `delay` has passed.
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_after(std::chrono::seconds delay, std::function<void()> task) = 0;
};

// The dialogs, with their texts. The up-to-date answer names the running
// program's version, `version` (the program's own by default).
[[nodiscard]] platform::DialogRequest up_to_date_dialog(std::string_view version);
[[nodiscard]] platform::DialogRequest up_to_date_dialog();
[[nodiscard]] platform::DialogRequest check_failed_dialog(const Error& error);
[[nodiscard]] platform::DialogRequest update_offer_dialog(const UpdateRecord& record);
[[nodiscard]] platform::DialogRequest update_failed_dialog(const Error& error);

// Asks whether to update and, when the user agrees, downloads, verifies and
// installs; a failure is reported in a dialog.
void run_update_offer(UpdateCheckEnvironment& environment, UpdateSession& session,
                      const UpdateRecord& record);

// The manual check's task body: ends with one dialog or the offer, unless no
// client can be prepared.
void run_manual_update_check(UpdateCheckEnvironment& environment);

// One round of the background check. When nothing is found, or the check
// fails, the next round is scheduled; an offer or a client that cannot be
// prepared ends the background check for this run.
void run_background_update_round(const std::shared_ptr<UpdateCheckEnvironment>& environment);

// Each starts a detached task that holds its own reference to `environment`,
// and returns at once.
void start_background_update_check(std::shared_ptr<UpdateCheckEnvironment> environment);
void start_manual_update_check(std::shared_ptr<UpdateCheckEnvironment> environment);

// The same for the running application: the update client, dialogs and task
// runtime come from `app`, of which each task holds its own copy.
[[nodiscard]] std::shared_ptr<UpdateCheckEnvironment> application_update_environment(
    const AppHandle& app);
void start_background_update_check(const AppHandle& app);
// Several checks may run at the same time: nothing serialises them.
void start_manual_update_check(const AppHandle& app);

}  // namespace velmora
