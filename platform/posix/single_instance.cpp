/*
 * Lets a second launch pass its message to the process already running: a locked file decides
 * which is first, and a Unix socket carries the message. claim_mutex() has to come first, because
 * it also settles the folder that the later steps build their paths from. The lock's owner then
 * sets up the listening socket with create_message_window(), while a launch that finds the lock
 * held uses send_to_running(). release() undoes these steps and gives up the lock last.
 */
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "base/text.h"
#include "platform/posix/single_instance_listener.h"
#include "platform/posix/single_instance_wire.h"

namespace velmora::platform {
namespace {

Error system_error(const std::string& what) {
  return Error(what + ": " + std::strerror(errno));
}

// Room for a path in a socket address, its terminating NUL excluded.
constexpr size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// A socket address for a path. A path longer than an address can hold is
// reached through a descriptor of its folder: Linux resolves the short name
// /proc/self/fd/N to the folder itself, so a deep runtime folder still works.
class SocketAddress {
 public:
  // The array starts zeroed and at most kMaxSocketPath bytes are copied, so a NUL is left after
  // the path. A longer path ending in "/name" becomes, say, "/proc/self/fd/7/name" when its folder
  // opens as descriptor 7. That name works while the descriptor is open, so the object has to
  // outlive the bind() or connect() using it.
  [[nodiscard]] static Result<SocketAddress> for_path(const std::string& path) {
    SocketAddress address;
    address.address_.sun_family = AF_UNIX;
    if (path.size() <= kMaxSocketPath) {
      std::memcpy(address.address_.sun_path, path.data(), path.size());
      return address;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return Error("socket path too long: " + path);
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    address.folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (address.folder_fd_ < 0) return system_error("cannot open " + folder);
    const std::string short_path =
        "/proc/self/fd/" + std::to_string(address.folder_fd_) + path.substr(slash);
    if (short_path.size() > kMaxSocketPath) return Error("socket path too long: " + path);
    std::memcpy(address.address_.sun_path, short_path.data(), short_path.size());
    return address;
  }

  // The path text may contain the descriptor's number, so that descriptor moves along with it; the
  // source is left with -1, which its destructor does not close.
  SocketAddress(SocketAddress&& other) noexcept
      : address_(other.address_), folder_fd_(std::exchange(other.folder_fd_, -1)) {}
  SocketAddress& operator=(SocketAddress&&) = delete;
  ~SocketAddress() {
    if (folder_fd_ >= 0) close(folder_fd_);
  }

  [[nodiscard]] const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  [[nodiscard]] static socklen_t size() { return sizeof(sockaddr_un); }

 private:
  SocketAddress() = default;

  sockaddr_un address_{};
  int folder_fd_ = -1;
};

// MSG_NOSIGNAL turns a vanished peer into an ordinary failure; without it SIGPIPE would by default
// end this process. send() may take just part of the bytes, hence the loop.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool read_exactly(int fd, char* buffer, size_t size) {
  while (size > 0) {
    const ssize_t count = recv(fd, buffer, size, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    buffer += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

std::string working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      // A folder name that is not UTF-8 cannot be told as text.
      return text::utf8_lossy(buffer) == buffer ? buffer : std::string();
    }
    // The buffer doubles from 256 bytes while getcwd() reports ERANGE, and 1 MiB is the last size
    // tried. Other errors, such as a removed folder, give an empty string at once.
    if (errno != ERANGE || buffer.size() >= 1024 * 1024) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  // Splitting at each NUL keeps empty arguments: a, NUL, NUL, b, NUL gives "a", "" and "b". A last
  // piece without a NUL runs to the end, and a file that cannot be opened gives an empty list.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(text::utf8_lossy(std::string_view(all).substr(start, end - start)));
    start = end + 1;
  }
  return arguments;
}

class UnixSecondLaunchTransport final : public SecondLaunchTransport {
 public:
  explicit UnixSecondLaunchTransport(UnixSecondLaunchSettings settings)
      : settings_(std::move(settings)) {}

  ~UnixSecondLaunchTransport() override { release(); }

  Result<MutexClaim> claim_mutex(const SecondLaunchObjectNames& names) override {
    folder_ = settings_.folder.empty() ? TRY(single_instance_folder()) : settings_.folder;
    const std::string path = second_launch_lock_path(folder_, names);
    lock_fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return system_error("cannot open " + path);
    // The lock belongs to the open descriptor, so lock_fd_ has to stay open for as long as the
    // claim should last. LOCK_NB makes a held lock answer at once instead of waiting for the other
    // process.
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) return MutexClaim::Owned;
    if (errno == EWOULDBLOCK) return MutexClaim::HeldElsewhere;
    return system_error("cannot lock " + path);
  }

  // The result tells two failures apart: NoMessageWindow when no connection could be made, Failed
  // when the exchange broke off after connecting.
  HandOver send_to_running(const SecondLaunchObjectNames& names, std::uint64_t dw_data,
                           std::string_view data) override {
    const auto address = SocketAddress::for_path(second_launch_socket_path(folder_, names));
    if (!address) return HandOver::NoMessageWindow;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return HandOver::NoMessageWindow;
    if (connect(fd, address->get(), SocketAddress::size()) != 0) {
      close(fd);
      return HandOver::NoMessageWindow;
    }
    const HandOver outcome = exchange(fd, dw_data, data);
    close(fd);
    return outcome;
  }

  Result<void> create_message_window(const SecondLaunchObjectNames& names,
                                     CopyDataReceiver receiver) override {
    const std::string path = second_launch_socket_path(folder_, names);
    const SocketAddress address = TRY(SocketAddress::for_path(path));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return system_error("cannot create a socket");
    // Only the holder of the lock gets here, so whatever is at the path was
    // left by a process that held it before and ended.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      close(fd);
      return system_error("cannot remove " + path);
    }
    // The device and inode read here let release() recognise this very socket later.
    struct stat info {};
    if (bind(fd, address.get(), SocketAddress::size()) != 0 || listen(fd, 16) != 0 ||
        stat(path.c_str(), &info) != 0) {
      Error error = system_error("cannot listen on " + path);
      close(fd);
      return error;
    }
    // Recorded before the listener starts, so that release() removes the socket file even if
    // start() fails.
    socket_path_ = path;
    socket_id_ = {info.st_dev, info.st_ino};
    // The descriptor passes to the listener here, which closes it even when starting fails.
    listener_ = TRY(SecondLaunchListener::start(fd, settings_, std::move(receiver)));
    return ok();
  }

  SecondLaunch current_launch() const override {
    return {working_directory(), process_arguments()};
  }

  // Resetting the listener waits for its thread, so this must not be called from the receiver,
  // which runs on that thread. The lock goes last: until then no other process can claim it and
  // put its own socket at the path. A repeated call finds nothing left to do, so the destructor
  // may follow an explicit release.
  void release() override {
    listener_.reset();
    if (!socket_path_.empty()) {
      // Removes the socket only while it is still the one this process made.
      struct stat info {};
      if (stat(socket_path_.c_str(), &info) == 0 && info.st_dev == socket_id_.first &&
          info.st_ino == socket_id_.second)
        unlink(socket_path_.c_str());
      socket_path_.clear();
    }
    // The lock file stays: removing it would let a process that opened it
    // just before lock a file no later process can see.
    if (lock_fd_ >= 0) close(lock_fd_);
    lock_fd_ = -1;
  }

 private:
  HandOver exchange(int fd, std::uint64_t dw_data, std::string_view data) const {
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) return HandOver::Failed;
    const std::string token = launch_activation_token_from_environment();
    std::string frame = le_bytes(dw_data);
    frame += le_bytes(static_cast<std::uint32_t>(data.size()));
    frame += data;
    // The token length is sent even when it is 0, so the receiver can finish without waiting for
    // the end of the stream: 10 data bytes and no token make 8 + 4 + 10 + 4 = 26 bytes.
    frame += le_bytes(static_cast<std::uint32_t>(token.size()));
    frame += token;
    char answer[8];
    // Like SendMessageW, this waits until the running process has handled
    // the message and answered.
    if (!write_all(fd, frame) || !read_exactly(fd, answer, sizeof answer)) return HandOver::Failed;
    return HandOver::Delivered;
  }

  UnixSecondLaunchSettings settings_;
  std::string folder_;
  int lock_fd_ = -1;
  std::string socket_path_;
  std::pair<dev_t, ino_t> socket_id_{};
  std::unique_ptr<SecondLaunchListener> listener_;
};

}  // namespace

std::string second_launch_lock_path(const std::string& folder,
                                    const SecondLaunchObjectNames& names) {
  return folder + "/" + names.mutex;
}

// Sender and receiver both derive the path here and so agree on it. With room for 107 bytes, as on
// Linux, a 108-byte path falls back to the title alone; if that is still too long, SocketAddress
// goes through the folder's descriptor.
std::string second_launch_socket_path(const std::string& folder,
                                      const SecondLaunchObjectNames& names) {
  std::string path = folder + "/" + names.window_class + "." + names.window_title;
  if (path.size() <= kMaxSocketPath) return path;
  return folder + "/" + names.window_title;
}

std::unique_ptr<SecondLaunchTransport> make_unix_second_launch_transport(
    UnixSecondLaunchSettings settings) {
  return std::make_unique<UnixSecondLaunchTransport>(std::move(settings));
}

std::string launch_activation_token_from_environment() {
  for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    if (const char* value = std::getenv(variable); value && *value) return value;
  }
  return {};
}

}  // namespace velmora::platform
