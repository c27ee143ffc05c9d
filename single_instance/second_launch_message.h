#pragma once

// The message that carries a later launch to the running process, and the
// names of the objects through which the two processes find each other. The
// bytes are the same on every platform: on Windows they travel in a
// WM_COPYDATA message, elsewhere in the single-instance transport's frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/second_launch_transport.h"

namespace velmora {

// dwData of the second-launch message.
inline constexpr std::uint64_t kSecondLaunchMessageId = 1542;

// What a message window returns for every WM_COPYDATA it receives.
inline constexpr std::int64_t kCopyDataHandled = 1;

[[nodiscard]] SecondLaunchObjectNames second_launch_object_names(std::string_view app_id);

// lpData of the message: the working directory, "|", the arguments joined
// with "|", then one NUL byte. cbData is the size of the result, the NUL
// included. The texts must already be UTF-8; "|" inside them is not escaped,
// so the receiver splits there.
[[nodiscard]] std::string encode_second_launch_data(std::string_view working_directory,
                                                    const std::vector<std::string>& arguments);

// Reads the cbData bytes of a message: the text up to the first NUL (all of
// it when there is none), decoded as UTF-8 with invalid sequences replaced.
// The working directory is the text before the first "|" (the whole text
// when there is none); the arguments are the rest, split at every "|".
[[nodiscard]] SecondLaunch decode_second_launch_data(std::string_view data);

// What the message window does with one WM_COPYDATA: a second-launch
// message goes to `on_launch`; every message, whatever its dwData, is
// answered with kCopyDataHandled.
template <typename OnLaunch>
std::int64_t handle_copy_data(std::uint64_t dw_data, std::string_view data, OnLaunch&& on_launch) {
  if (dw_data == kSecondLaunchMessageId) on_launch(decode_second_launch_data(data));
  return kCopyDataHandled;
}

}  // namespace velmora
