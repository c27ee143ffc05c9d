#pragma once

// The handshake between the program's small launcher and the window shell's
// module. The launcher settles the single-instance question without loading
// any display library, then loads the module and calls its one exported
// function with what it already holds.

#include <memory>

#include "platform/second_launch_transport.h"
#include "single_instance/launch_claim.h"

namespace velmora {

struct ShellLaunch {
  int argc = 0;
  char** argv = nullptr;
  // The launcher's claim (make_preclaimed_transport()); the module's guard
  // takes it over. It is the only object that crosses from the launcher into
  // the module, so the two copies of the core share no state.
  std::unique_ptr<SecondLaunchTransport> transport;
};

// The module's file name and its exported entry, which runs the program and
// returns its exit status.
inline constexpr char kShellModuleName[] = "velmora-ia-shell.so";
inline constexpr char kShellEntryName[] = "velmora_shell_main";
using ShellEntry = int (*)(ShellLaunch& launch);

}  // namespace velmora
