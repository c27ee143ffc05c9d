#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lifecycle/application.h"
#include "lifecycle/facility.h"
#include "platform/second_launch_transport.h"
#include "single_instance/second_launch_message.h"

namespace velmora {

// Runs in the running process, on the main thread, for every later launch.
// `activation_token` is the one the later launch's launcher gave it, or empty.
using SecondLaunchCallback =
    std::function<void(const AppHandle& app, const std::vector<std::string>& arguments,
                       const std::string& working_directory, std::string_view activation_token)>;

// The program's callback: brings the main window forward with the launch's
// activation token and ignores both texts.
void show_main_window_on_second_launch(const AppHandle& app, const std::vector<std::string>&,
                                       const std::string&, std::string_view activation_token);

// Makes sure one process of the program runs per user: a later launch hands
// its arguments to the running process and ends.
class SecondLaunchGuard final : public Facility {
 public:
  SecondLaunchGuard(std::unique_ptr<SecondLaunchTransport> transport,
                    SecondLaunchCallback callback);
  ~SecondLaunchGuard() override;

  [[nodiscard]] std::string_view name() const override { return "second-launch guard"; }

  // Claims the mutex. When another process holds it and its message window
  // answers, the launch is handed over to it (whatever became of the
  // message); when none answers, this process runs as an ordinary one.
  // Otherwise this process creates the message window and receives later
  // launches.
  [[nodiscard]] Result<StartupContinuation> initialise(Application& app) override;

  // Destroys the message window and releases the mutex.
  void release() override;

  // Claims the mutex and makes the message window again. Should another
  // process have taken the mutex meanwhile, this one runs as an ordinary one.
  void reacquire(Application& app) override;

 private:
  std::int64_t receive(ReceivedCopyData message);
  void open_message_window(const SecondLaunchObjectNames& names);

  std::unique_ptr<SecondLaunchTransport> transport_;
  SecondLaunchCallback callback_;
  // Weak, so that the application and its facilities can still be freed.
  std::weak_ptr<Application> app_;
  // Whether this process held the mutex: only then is there anything to take
  // back after a release.
  bool owned_ = false;
};

}  // namespace velmora
