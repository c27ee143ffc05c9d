#pragma once

// What the second-launch guard needs from the system: a per-user mutex, the
// message window that a later launch looks up and sends its message to, and
// the launch's own working directory and arguments. The guard's decisions
// live in SecondLaunchGuard; an implementation only moves the bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

// The guard's object names: the application identifier and a fixed suffix,
// nothing else. Windows receives them as NUL-terminated UTF-16; the
// identifier is ASCII, so the conversion is one code unit per byte.
struct SecondLaunchObjectNames {
  std::string mutex;         // identifier + "-sim"
  std::string window_class;  // identifier + "-sic"
  std::string window_title;  // identifier + "-siw"
};

// A launch as the running process sees it.
struct SecondLaunch {
  std::string working_directory;
  std::vector<std::string> arguments;

  bool operator==(const SecondLaunch&) const = default;
};

enum class MutexClaim {
  // This process created the mutex and owns it.
  Owned,
  // Another process of this application holds it.
  HeldElsewhere,
};

enum class HandOver {
  // The running process's message window received the message and answered.
  Delivered,
  // A message window was found, but sending to it or waiting for its answer
  // failed. The launch still counts as handed over.
  Failed,
  // No message window can be reached: this process runs as an ordinary one.
  NoMessageWindow,
};

// A message as the message window received it.
struct ReceivedCopyData {
  std::uint64_t dw_data = 0;
  // Exactly cbData bytes.
  std::string data;
  // The token that lets the running process take the foreground on behalf of
  // the later launch (an XDG activation token or a startup-notification id);
  // empty when the launch had none or the platform needs none.
  std::string activation_token;
};

// Runs for every message the message window receives; its result is the
// answer the sender waits for.
using CopyDataReceiver = std::function<std::int64_t(ReceivedCopyData)>;

class SecondLaunchTransport {
 public:
  virtual ~SecondLaunchTransport() = default;

  // Creates the named mutex `names.mutex`, asking for ownership.
  [[nodiscard]] virtual Result<MutexClaim> claim_mutex(const SecondLaunchObjectNames& names) = 0;

  // Finds the message window of the process that holds the mutex and sends
  // it `data` (cbData bytes) with `dw_data`, waiting for the answer.
  [[nodiscard]] virtual HandOver send_to_running(const SecondLaunchObjectNames& names,
                                                 std::uint64_t dw_data, std::string_view data) = 0;

  // Creates this process's message window; `receiver` runs for every message
  // until release(). It may run on a thread other than the main thread.
  [[nodiscard]] virtual Result<void> create_message_window(const SecondLaunchObjectNames& names,
                                                           CopyDataReceiver receiver) = 0;

  // This process's launch: its working directory (empty when it cannot be
  // read or is not valid UTF-8) and its arguments, program path first.
  [[nodiscard]] virtual SecondLaunch current_launch() const = 0;

  // Destroys the message window and releases the mutex. Idempotent.
  virtual void release() = 0;
};

}  // namespace velmora
