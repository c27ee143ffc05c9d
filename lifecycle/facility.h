#pragma once

// A facility is one of the program's components that start-up brings up in a
// fixed order before the window shell exists, and that takes part in exit.

#include <string_view>

#include "base/result.h"

namespace velmora {

class Application;

enum class StartupContinuation {
  Continue,
  // Another process of this program took over the launch; this one ends with 0.
  HandedOver,
};

class Facility {
 public:
  virtual ~Facility() = default;

  [[nodiscard]] virtual std::string_view name() const = 0;

  // Runs before the window shell exists, in registration order.
  [[nodiscard]] virtual Result<StartupContinuation> initialise(Application&) {
    return StartupContinuation::Continue;
  }

  // The application is exiting normally: final work such as writing files.
  virtual void exiting(Application&) {}

  // Releases what the facility holds outside the process (locks, sockets).
  // Called once, on every way out after initialise succeeded.
  virtual void release() {}

  // Takes back what release() gave up, on the main thread, when the exit it
  // prepared did not happen (an installer that failed to start).
  virtual void reacquire(Application&) {}
};

}  // namespace velmora
