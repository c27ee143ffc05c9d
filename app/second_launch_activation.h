#pragma once

// Hands the activation token of a launch that was handed over to the code
// that brings the main window forward. Desktops that prevent focus stealing
// only let the running process take the foreground with the token the
// launcher gave the later process; the token travels beside the
// second-launch message and is offered here while the second-launch callback
// runs on the main thread.

#include <optional>
#include <string>

namespace velmora {

// Makes `token` available to take_launch_activation_token() until the scope
// ends, when an untaken token is dropped. Main thread only.
class LaunchActivationScope {
 public:
  explicit LaunchActivationScope(std::string token);
  ~LaunchActivationScope();
  LaunchActivationScope(const LaunchActivationScope&) = delete;
  LaunchActivationScope& operator=(const LaunchActivationScope&) = delete;
};

// The token of the launch being handed over, at most once: the first caller
// gets it, so a later focus request (a tray click) never reuses it. None
// outside a LaunchActivationScope or when the launch brought no token. Main
// thread only.
[[nodiscard]] std::optional<std::string> take_launch_activation_token();

}  // namespace velmora
