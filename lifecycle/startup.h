#pragma once

// The process entry's algorithm, independent of the window shell: register
// the facilities, build the configuration, initialise the facilities, create
// the window shell and run its loop with the set-up step.

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "lifecycle/application.h"
#include "lifecycle/exit_status.h"

namespace velmora {

struct ProgramParts {
  // Returns the facilities in registration order, which is also the order of
  // their initialisation.
  std::function<RegisteredFacilities()> register_facilities;
  std::function<Result<Configuration>()> build_configuration;
  // Opens the display: called only when every facility let start-up go on.
  std::function<Result<std::unique_ptr<platform::WindowShell>>(const Configuration&)> create_shell;
  std::function<Result<void>(const AppHandle&)> setup;
};

// Runs the program and returns its exit status. Fatal messages go to `errors`.
[[nodiscard]] int run_program(const ProgramParts& parts, std::ostream& errors);

}  // namespace velmora
