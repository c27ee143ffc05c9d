// The program users start on Linux. It links no display library, so that a
// later launch, which only hands its arguments to the running process, ends
// before any toolkit is mapped. A launch that goes on loads the window
// shell's module and runs it.

#include <iostream>

#include "app/program_modules_posix.h"
#include "app/shell_entry.h"
#include "config/build_settings.h"
#include "lifecycle/startup.h"
#include "platform/posix/program_module.h"
#include "platform/posix/single_instance.h"
#include "single_instance/second_launch_message.h"

int main(int argc, char** argv) {
  using namespace velmora;

  std::unique_ptr<SecondLaunchTransport> transport =
      platform::make_unix_second_launch_transport({});
  const SecondLaunchObjectNames names = second_launch_object_names(build::kAppId);
  const LaunchRole role = claim_or_hand_over(*transport, names);
  if (role == LaunchRole::HandedOver) return kExitOk;
  // Opened before the module loads, so later launches meanwhile find this one.
  ShellLaunch launch{argc, argv, make_preclaimed_transport(std::move(transport), role, names)};

  const Result<void*> entry =
      posix::load_program_module(program_module_folders(), kShellModuleName, kShellEntryName);
  if (!entry) {
    std::cerr << "velmora-ia: cannot load the window shell: " << entry.error().message() << "\n";
    return kExitStartupFailed;
  }
  return reinterpret_cast<ShellEntry>(*entry)(launch);
}
