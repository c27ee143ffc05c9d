#pragma once

#include <memory>

#include "platform/second_launch_transport.h"

namespace velmora {

enum class LaunchRole {
  // This process owns the mutex and should receive later launches.
  FirstInstance,
  // Another process holds the mutex and was given this launch: end now.
  HandedOver,
  // No mutex could be made, or its holder has no message window: run
  // without receiving later launches.
  Ordinary,
};

// Claims the mutex and, when another process holds it, hands it this
// process's launch. The one place that decides whether a launch goes on,
// shared by the program's small launcher and the second-launch guard.
[[nodiscard]] LaunchRole claim_or_hand_over(SecondLaunchTransport& transport,
                                            const SecondLaunchObjectNames& names);

// A transport whose claim was already made by someone else (the launcher,
// before the window shell was loaded): claim_mutex() reports that role
// instead of claiming again, so the guard takes the same road without a
// second hand-over. For the first instance it opens the message window at
// once and keeps the launches it receives until the guard's
// create_message_window() attaches the receiver. Everything else goes to
// `claimed`.
[[nodiscard]] std::unique_ptr<SecondLaunchTransport> make_preclaimed_transport(
    std::unique_ptr<SecondLaunchTransport> claimed, LaunchRole role,
    const SecondLaunchObjectNames& names);

}  // namespace velmora
