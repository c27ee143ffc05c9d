#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/facility.h"
#include "app/second_launch_transport.h"

namespace velmora {

// Runs in the running process, on the main thread, for every later launch.
using SecondLaunchCallback =
    std::function<void(const AppHandle& app, const std::vector<std::string>& arguments,
                       const std::string& working_directory)>;

// The program's callback: brings the main window forward and ignores both
// texts.
void show_main_window_on_second_launch(const AppHandle& app, const std::vector<std::string>&,
                                       const std::string&);

// Makes sure one process of the program runs per user: a later launch hands
// its arguments to the running process and ends.
class SecondLaunchGuard final : public Facility {
 public:
  // The platform's transport and the program's callback.
  SecondLaunchGuard();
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

 private:
  std::int64_t receive(ReceivedCopyData message);

  std::unique_ptr<SecondLaunchTransport> transport_;
  SecondLaunchCallback callback_;
  // Weak, so that the application and its facilities can still be freed.
  std::weak_ptr<Application> app_;
};

}  // namespace velmora
