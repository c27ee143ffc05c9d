#pragma once

// The receiving side of the second-launch socket: a thread that accepts
// connections from the user's own processes, reads one message from each,
// passes it to the receiver and writes the answer back.

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/posix/single_instance.h"
#include "platform/second_launch_transport.h"

namespace velmora::platform {

class SecondLaunchListener {
 public:
  // Serves `listening_fd` (a bound, listening socket, which the listener
  // takes over) until the listener is destroyed.
  [[nodiscard]] static Result<std::unique_ptr<SecondLaunchListener>> start(
      int listening_fd, const UnixSecondLaunchSettings& settings, CopyDataReceiver receiver);

  // Stops the thread and closes every connection and the listening socket.
  ~SecondLaunchListener();

  SecondLaunchListener(const SecondLaunchListener&) = delete;
  SecondLaunchListener& operator=(const SecondLaunchListener&) = delete;

 private:
  struct State;
  explicit SecondLaunchListener(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace velmora::platform
