/*
 * Keeps a mutex and a message window in the first process and turns launch messages arriving there
 * into callbacks on its event loop. initialise() settles the role and opens the window for the
 * first instance only; the window's messages go to receive(). release() gives up both, and
 * reacquire() claims them again when an installer start failed.
 */
#include "single_instance/second_launch_guard.h"

#include "base/log.h"
#include "single_instance/launch_claim.h"
#include "window/main_window.h"

namespace velmora {

void show_main_window_on_second_launch(const AppHandle& app, const std::vector<std::string>&,
                                       const std::string&, std::string_view activation_token) {
  show_main_window(app, activation_token);
}

SecondLaunchGuard::SecondLaunchGuard(std::unique_ptr<SecondLaunchTransport> transport,
                                     SecondLaunchCallback callback)
    : transport_(std::move(transport)), callback_(std::move(callback)) {}

SecondLaunchGuard::~SecondLaunchGuard() {
  release();
}

Result<StartupContinuation> SecondLaunchGuard::initialise(Application& app) {
  const SecondLaunchObjectNames names = second_launch_object_names(app.config().app_id());
  switch (claim_or_hand_over(*transport_, names)) {
    case LaunchRole::HandedOver:
      return StartupContinuation::HandedOver;
    case LaunchRole::Ordinary:
      return StartupContinuation::Continue;
    case LaunchRole::FirstInstance:
      break;
  }

  // Set before the window opens: a preclaimed transport passes on the launches it kept from inside
  // create_message_window(), and receive() drops a launch while app_ is empty.
  app_ = app.weak_from_this();
  owned_ = true;
  open_message_window(names);
  return StartupContinuation::Continue;
}

void SecondLaunchGuard::open_message_window(const SecondLaunchObjectNames& names) {
  // Without a message window the program still works; later launches then
  // find the mutex held and nothing to talk to, and run as ordinary ones.
  const Result<void> window = transport_->create_message_window(
      names, [this](ReceivedCopyData message) { return receive(std::move(message)); });
  if (!window) {
    log_warning("second-launch message window unavailable, later launches run apart: " +
                window.error().message());
  }
}

void SecondLaunchGuard::reacquire(Application& app) {
  // release() leaves owned_ true, so it still tells a former first instance from a process that
  // ran as an ordinary one.
  if (!transport_ || !owned_) return;
  const SecondLaunchObjectNames names = second_launch_object_names(app.config().app_id());
  const Result<MutexClaim> claim = transport_->claim_mutex(names);
  if (!claim || *claim != MutexClaim::Owned) {
    log_warning("single-instance lock not taken back after a failed installer start");
    return;
  }
  app_ = app.weak_from_this();
  open_message_window(names);
}

void SecondLaunchGuard::release() {
  if (transport_) transport_->release();
}

std::int64_t SecondLaunchGuard::receive(ReceivedCopyData message) {
  return handle_copy_data(message.dw_data, message.data, [&](SecondLaunch launch) {
    const AppHandle app = app_.lock();
    // With the application gone the launch is dropped, yet the sender still gets kCopyDataHandled.
    if (!app) return;
    // The message window may run off the main thread; the callback touches
    // windows, so it runs on the event loop.
    app->post([callback = callback_, launch = std::move(launch),
               token = std::move(message.activation_token)](Application& running) {
      // The task holds its own callback, launch and token, so it needs neither the message nor
      // this guard by the time it runs.
      callback(running.shared_from_this(), launch.arguments, launch.working_directory, token);
    });
  });
}

}  // namespace velmora
