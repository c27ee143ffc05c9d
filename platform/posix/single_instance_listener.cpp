/*
 * Serves the socket on which other launches hand over their messages, using one background thread.
 * start() takes over the listening socket and starts the thread, whose loop accepts peers of the
 * permitted user and collects their messages piece by piece without blocking. A complete message
 * goes to the receiver, and its result is sent back before the connection closes. Connections that
 * stay incomplete past their deadline are dropped. The destructor wakes the thread and waits for
 * it before the shared state is freed.
 */
#include "platform/posix/single_instance_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/posix/single_instance_wire.h"

namespace velmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Tokens are short ASCII texts; a longer frame is not an activation frame.
constexpr std::uint32_t kMaxTokenSize = 4096;

// One connection and how far its message has come.
class Connection {
 public:
  Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  Connection(Connection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)),
        deadline_(other.deadline_),
        stage_(other.stage_),
        bytes_(std::move(other.bytes_)),
        data_size_(other.data_size_),
        token_size_(other.token_size_) {}
  // Swapping the descriptors leaves the old one with `other`, whose destructor closes it.
  Connection& operator=(Connection&& other) noexcept {
    std::swap(fd_, other.fd_);
    deadline_ = other.deadline_;
    stage_ = other.stage_;
    bytes_ = std::move(other.bytes_);
    data_size_ = other.data_size_;
    token_size_ = other.token_size_;
    return *this;
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  enum class Progress { Waiting, Complete, Broken };

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] Clock::time_point deadline() const { return deadline_; }

  // Reads what the socket has without blocking and never more than the
  // message can hold.
  Progress read_available(std::uint32_t max_data_size) {
    char chunk[64 * 1024];
    for (;;) {
      // The count is above zero here, because advance() steps past stages that need no bytes.
      // Asking recv() for 0 bytes would return 0, which would look like the peer's end of stream.
      const size_t wanted = std::min(bytes_wanted(), sizeof chunk);
      const ssize_t count = recv(fd_, chunk, wanted, MSG_DONTWAIT);
      if (count < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Progress::Waiting : Progress::Broken;
      }
      if (count == 0) {
        // A sender without an activation frame ends right after the message.
        if (stage_ == Stage::TokenSize && bytes_.size() == kHeaderSize + data_size_) {
          stage_ = Stage::Done;
          return Progress::Complete;
        }
        return Progress::Broken;
      }
      bytes_.append(chunk, static_cast<size_t>(count));
      if (!advance(max_data_size)) return Progress::Broken;
      if (stage_ == Stage::Done) return Progress::Complete;
    }
  }

  [[nodiscard]] ReceivedCopyData message() const {
    ReceivedCopyData message;
    message.dw_data = read_le<std::uint64_t>(bytes_.data());
    message.data = bytes_.substr(kHeaderSize, data_size_);
    // With a 12-byte header and 5 data bytes, the token length sits at offset 17 and the token at
    // 21. An unusable token is dropped while the message itself is still delivered.
    if (token_size_ > 0) {
      std::string token = bytes_.substr(kHeaderSize + data_size_ + 4, token_size_);
      if (usable_token(token)) message.activation_token = std::move(token);
    }
    return message;
  }

  void answer(std::int64_t result) {
    const std::string bytes = le_bytes(static_cast<std::uint64_t>(result));
    // Eight bytes always fit the empty send buffer; a peer that left gets none.
    (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

 private:
  enum class Stage { Header, Data, TokenSize, Token, Done };

  [[nodiscard]] size_t stage_end() const {
    switch (stage_) {
      case Stage::Header:
        return kHeaderSize;
      case Stage::Data:
        return kHeaderSize + data_size_;
      case Stage::TokenSize:
        return kHeaderSize + data_size_ + 4;
      case Stage::Token:
      case Stage::Done:
        return kHeaderSize + data_size_ + 4 + token_size_;
    }
    return 0;
  }

  [[nodiscard]] size_t bytes_wanted() const { return stage_end() - bytes_.size(); }

  // Moves through every stage the bytes read so far complete; false when
  // the peer announced more than it may send.
  bool advance(std::uint32_t max_data_size) {
    // Reads stop at the end of a stage, so testing for equality is enough. One call can pass
    // several stages: a header announcing 0 data bytes goes from Header through Data to TokenSize,
    // which then waits for 4 more bytes.
    while (stage_ != Stage::Done && bytes_.size() == stage_end()) {
      switch (stage_) {
        case Stage::Header:
          data_size_ = read_le<std::uint32_t>(bytes_.data() + 8);
          // Tested as soon as the size is known, before any of the data is read or stored.
          if (data_size_ > max_data_size) return false;
          stage_ = Stage::Data;
          break;
        case Stage::Data:
          stage_ = Stage::TokenSize;
          break;
        case Stage::TokenSize:
          token_size_ = read_le<std::uint32_t>(bytes_.data() + kHeaderSize + data_size_);
          if (token_size_ > kMaxTokenSize) return false;
          stage_ = Stage::Token;
          break;
        case Stage::Token:
        case Stage::Done:
          stage_ = Stage::Done;
          break;
      }
    }
    return true;
  }

  // The token ends up in a C string and a protocol message of the display
  // server; anything but printable ASCII is not a token any launcher makes.
  static bool usable_token(std::string_view token) {
    // Bytes from 0x80 up fail whether char is signed or not, being either negative or above 0x7f.
    // A space, 0x20, fails too.
    return std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  }

  int fd_;
  Clock::time_point deadline_;
  Stage stage_ = Stage::Header;
  std::string bytes_;
  std::uint32_t data_size_ = 0;
  std::uint32_t token_size_ = 0;
};

// The kernel supplies these credentials, not the peer's message. When `known` is false the
// returned uid may be just the initial 0, which is also root's, so the caller has to test `known`
// first.
uid_t peer_uid_of(int fd, bool& known) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
          size == sizeof credentials;
  return credentials.uid;
}

}  // namespace

// Holds what the thread works on. It stays at one heap address while its owner moves, and a
// started thread is joined before the descriptors are closed.
struct SecondLaunchListener::State {
  int listening_fd = -1;
  int wake_fd = -1;
  UnixSecondLaunchSettings settings;
  CopyDataReceiver receiver;
  std::thread thread;

  ~State() {
    if (listening_fd >= 0) close(listening_fd);
    if (wake_fd >= 0) close(wake_fd);
  }

  // Takes one connection per pass; others stay in the backlog and, while there is room, make the
  // next poll() return at once.
  void accept_one(std::vector<Connection>& connections) {
    const int fd = accept4(listening_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    bool known = false;
    const uid_t uid = peer_uid_of(fd, known);
    if (!known || uid != settings.peer_uid) {
      close(fd);
      return;
    }
    connections.emplace_back(fd, Clock::now() + settings.connection_time_limit);
  }

  // Returns false when the connection is finished with.
  bool serve(Connection& connection) {
    switch (connection.read_available(settings.max_data_size)) {
      case Connection::Progress::Waiting:
        return true;
      case Connection::Progress::Broken:
        return false;
      case Connection::Progress::Complete:
        connection.answer(receiver(connection.message()));
        return false;
    }
    return false;
  }

  // Gives the time to the nearest deadline, or -1 to wait without limit when no connection is
  // open. Rounding up turns 0.4 ms into 1; a 0 would make poll() return over and over until the
  // deadline passed. The upper bound keeps the value within int, and waking early just leads to a
  // new computation.
  int poll_timeout(const std::vector<Connection>& connections) const {
    if (connections.empty()) return -1;
    Clock::time_point earliest = connections.front().deadline();
    for (const Connection& connection : connections)
      earliest = std::min(earliest, connection.deadline());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }

  void run() {
    std::vector<Connection> connections;
    std::vector<pollfd> polled;
    for (;;) {
      const bool accepting = connections.size() < settings.max_connections;
      polled.clear();
      polled.push_back({wake_fd, POLLIN, 0});
      // poll() skips a negative descriptor, so at the connection limit the listening socket keeps
      // its slot unwatched and connection i stays at index i + 2.
      polled.push_back({accepting ? listening_fd : -1, POLLIN, 0});
      for (const Connection& connection : connections)
        polled.push_back({connection.fd(), POLLIN, 0});

      if (poll(polled.data(), polled.size(), poll_timeout(connections)) < 0 && errno != EINTR)
        return;
      // Stopping takes precedence over pending work: connections still open are closed unanswered.
      if (polled[0].revents != 0) return;

      // Connections first: the accepted ones below are not in `polled`.
      std::vector<Connection> open;
      open.reserve(connections.size());
      const Clock::time_point now = Clock::now();
      for (size_t i = 0; i < connections.size(); ++i) {
        const bool ready = polled[i + 2].revents != 0;
        // A ready connection is read before its deadline is tested, so a message that completes
        // just then is still answered.
        if (ready && !serve(connections[i])) continue;
        if (now >= connections[i].deadline()) continue;
        open.push_back(std::move(connections[i]));
      }
      // Connections that were not moved across are closed here, as the old elements are destroyed.
      connections = std::move(open);
      if (polled[1].revents != 0) accept_one(connections);
    }
  }
};

SecondLaunchListener::SecondLaunchListener(std::unique_ptr<State> state)
    : state_(std::move(state)) {}

Result<std::unique_ptr<SecondLaunchListener>> SecondLaunchListener::start(
    int listening_fd, const UnixSecondLaunchSettings& settings, CopyDataReceiver receiver) {
  auto state = std::make_unique<State>();
  // From here State owns the socket and closes it on the failure path too.
  state->listening_fd = listening_fd;
  state->settings = settings;
  state->receiver = std::move(receiver);
  state->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wake_fd < 0)
    return Error(std::string("cannot create the listener's wake-up: ") + std::strerror(errno));
  State* running = state.get();
  // Started last, since the thread reads the fields set above.
  state->thread = std::thread([running] { running->run(); });
  return std::unique_ptr<SecondLaunchListener>(new SecondLaunchListener(std::move(state)));
}

// Nothing reads the eventfd, so it stays readable and the loop notices it even if the write comes
// while a message is being handled. The join also waits for a receiver still at work, and it has
// to come before state_ is destroyed.
SecondLaunchListener::~SecondLaunchListener() {
  const std::uint64_t one = 1;
  // An eventfd write of 1 cannot fail short of an overflow of its counter.
  (void)!write(state_->wake_fd, &one, sizeof one);
  if (state_->thread.joinable()) state_->thread.join();
}

}  // namespace velmora::platform
