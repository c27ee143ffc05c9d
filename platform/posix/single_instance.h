#pragma once

// The second-launch guard's objects on POSIX systems, in a folder that only
// the user can enter:
//
// - the mutex is a lock file named after the mutex, held with flock(), so the
//   system releases it when its process ends, however it ends;
// - the message window is a Unix-domain stream socket named after the window
//   class and title, served by a thread of its own.
//
// On the socket a sender writes the message as
//
//   dwData  8 bytes, little-endian
//   cbData  4 bytes, little-endian
//   lpData  cbData bytes
//
// followed by the activation frame, a 4-byte little-endian length and that
// many bytes of activation token (length 0 when the launch has none); a
// sender without the frame shuts its side down after the message instead.
// The receiver answers with the 8-byte little-endian result of the message
// window, then closes the connection.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "platform/second_launch_transport.h"

namespace velmora::platform {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR when it is an
// absolute path to a folder that passes check_private_folder(), otherwise
// "/tmp/runtime-<uid>", created if missing and refused unless it passes the
// same check.
[[nodiscard]] Result<std::string> single_instance_folder();

// Accepts only a folder owned by the effective user whose permissions are
// exactly 0700, so no other user can create, replace or reach what is in it.
[[nodiscard]] Result<void> check_private_folder(const std::string& path);

// Creates `path` (its parent must exist) as a private folder, or accepts an
// existing one that passes check_private_folder(). A symbolic link is never
// followed.
[[nodiscard]] Result<void> make_private_folder(const std::string& path);

// The lock file: the folder joined with the mutex name.
[[nodiscard]] std::string second_launch_lock_path(const std::string& folder,
                                                  const SecondLaunchObjectNames& names);

// The socket: the folder joined with "<class>.<title>", or with the title
// alone when the longer name would not fit a socket address.
[[nodiscard]] std::string second_launch_socket_path(const std::string& folder,
                                                    const SecondLaunchObjectNames& names);

struct UnixSecondLaunchSettings {
  // Where the lock and the socket live; empty for single_instance_folder().
  std::string folder;
  // The only user whose processes may hand a launch over.
  uid_t peer_uid = geteuid();
  // Larger messages are refused unanswered; a launch's arguments are far
  // smaller.
  std::uint32_t max_data_size = 1024 * 1024;
  // A connection that has not delivered its message by then is closed, so a
  // silent peer cannot hold the receiver.
  std::chrono::milliseconds connection_time_limit{5000};
  // Connections served at the same time; further ones wait in the backlog.
  std::size_t max_connections = 16;
};

[[nodiscard]] std::unique_ptr<SecondLaunchTransport> make_unix_second_launch_transport(
    UnixSecondLaunchSettings settings);

// The activation token the launcher gave this process, to pass on to the
// running process: $XDG_ACTIVATION_TOKEN (Wayland), else $DESKTOP_STARTUP_ID
// (X11 startup notification), else empty.
[[nodiscard]] std::string launch_activation_token_from_environment();

}  // namespace velmora::platform
