/*
 * Tests how a second launch hands its folder and arguments to the process already running, using
 * real Unix sockets and locks in temporary folders. One group drives the transport directly: a
 * first transport claims the mutex and then opens its message window, and later ones find the
 * mutex held and send to that window. A second group checks which runtime folders count as
 * private. The last drives SecondLaunchGuard with an application whose shell queues posted work,
 * so the callback runs when the test calls run_posted().
 */
#include "single_instance/second_launch_guard.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>

#include "platform/posix/single_instance.h"
#include "single_instance/launch_claim.h"
#include "support/queue_shell.h"
#include "support/test_facilities.h"

namespace velmora {
namespace {

using test::QueueShell;

using namespace std::string_literals;
namespace fs = std::filesystem;

// A private runtime folder of the test's own, removed afterwards.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal. It creates the folder with mode 0700, which the private folder check
    // needs.
    char pattern[] = "/tmp/velmora-second-launch-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~RuntimeFolder() { fs::remove_all(path_); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Little-endian bytes, as the socket carries them.
template <typename Integer>
std::string le(Integer value) {
  // The type sets the width, so callers spell it out: le<std::uint32_t>(5) gives 05 00 00 00, and
  // 1542 (0x0606) as 64 bits gives 06 06 and six zero bytes.
  std::string bytes;
  for (size_t i = 0; i < sizeof value; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

// A peer that speaks the socket's bytes directly.
class RawPeer {
 public:
  explicit RawPeer(const std::string& socket_path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left free, so the path stays zero-terminated.
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawPeer() { close(fd_); }

  [[nodiscard]] bool connected() const { return connected_; }

  void send_bytes(std::string_view bytes) {
    // MSG_NOSIGNAL turns a connection closed by the receiver into an error; otherwise SIGPIPE
    // would end the whole test program. A failed ASSERT leaves this helper but not the calling
    // test.
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // For peers the receiver may hang up on halfway.
  void send_what_it_takes(std::string_view bytes) {
    // One send may take just part of the bytes, so the rest is offered again until nothing is left
    // or the receiver has gone.
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
  }
  // Closes the sending half alone: the receiver sees the end of the data, and its answer can still
  // be read.
  void finish_sending() { shutdown(fd_, SHUT_WR); }

  // Everything the receiver writes until it closes the connection.
  std::string read_until_closed() {
    std::string received;
    char chunk[256];
    // Both a normal close (0) and an error such as a reset (-1) end the loop, so an empty result
    // means no answer came. There is no time limit here; the call waits until the receiver closes.
    for (ssize_t count; (count = recv(fd_, chunk, sizeof chunk, 0)) > 0;)
      received.append(chunk, static_cast<size_t>(count));
    return received;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The messages a message window received, as its receiver saw them.
class ReceivedLog {
 public:
  // The returned function keeps a pointer to this log, so the log must outlive the transport that
  // calls it. Senders in these tests block the test's thread until they are answered, so the
  // receiver runs on another one; hence the mutex.
  CopyDataReceiver receiver() {
    return [this](ReceivedCopyData message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      // The receiver's result travels back to the sender, where a raw peer reads it as eight
      // bytes.
      return std::int64_t{1};
    };
  }
  std::vector<ReceivedCopyData> messages() {
    // Returns a copy made under the lock, so the caller can look through it while messages still
    // arrive.
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<ReceivedCopyData> messages_;
};

class SecondLaunchSocket : public testing::Test {
 protected:
  // Reads runtime_path_ and time_limit_ at the moment of the call; a test that changes them must
  // do so before it makes its transports.
  std::unique_ptr<SecondLaunchTransport> transport(uid_t peer_uid = geteuid()) {
    platform::UnixSecondLaunchSettings settings;
    settings.folder = runtime_path_;
    settings.peer_uid = peer_uid;
    settings.connection_time_limit = time_limit_;
    return platform::make_unix_second_launch_transport(settings);
  }

  // The first process: owns the mutex and receives into `log_`.
  std::unique_ptr<SecondLaunchTransport> running(uid_t peer_uid = geteuid()) {
    // The mutex comes first: it decides which process may open the message window.
    auto first = transport(peer_uid);
    EXPECT_EQ(first->claim_mutex(names_).value(), MutexClaim::Owned);
    EXPECT_TRUE(first->create_message_window(names_, log_.receiver()));
    return first;
  }

  // Plays the second process with a transport of its own. Both live in this one process, so a lock
  // that the system counts per process would be granted twice and fail the claim check.
  HandOver launch_again(std::string_view data) {
    auto later = transport();
    EXPECT_EQ(later->claim_mutex(names_).value(), MutexClaim::HeldElsewhere);
    return later->send_to_running(names_, kSecondLaunchMessageId, data);
  }

  [[nodiscard]] std::string socket_path() const {
    return platform::second_launch_socket_path(runtime_path_, names_);
  }

  // Declared before runtime_path_, which is initialised from it.
  RuntimeFolder folder_;
  std::string runtime_path_ = folder_.path();
  SecondLaunchObjectNames names_ = second_launch_object_names("com.example.velmora-teste");
  // Long enough that a silent peer is not cut off in the middle of a test; the time limit test
  // shortens it.
  std::chrono::milliseconds time_limit_{30'000};
  ReceivedLog log_;
};

TEST_F(SecondLaunchSocket, NamesItsObjectsAfterTheMutexClassAndTitle) {
  EXPECT_EQ(platform::second_launch_lock_path("/run/user/1000", names_),
            "/run/user/1000/com.example.velmora-teste-sim");
  EXPECT_EQ(platform::second_launch_socket_path("/run/user/1000", names_),
            "/run/user/1000/com.example.velmora-teste-sic.com.example.velmora-teste-siw");
  // A socket address holds 107 bytes of path; the title alone must do there.
  const std::string deep = "/" + std::string(60, 'p');
  // The folder has 61 characters. With class and title the path would be 61 + 1 + 59 = 121 bytes,
  // over the limit; with the title alone it is 61 + 1 + 29 = 91.
  EXPECT_EQ(platform::second_launch_socket_path(deep, names_),
            deep + "/com.example.velmora-teste-siw");
}

TEST_F(SecondLaunchSocket, HandsTheMessageAndTheActivationTokenOver) {
  auto first = running();
  // The sender picks the token up from the environment, so it is set just around the launch and
  // removed before other tests run.
  setenv("XDG_ACTIVATION_TOKEN", "kwin-42_TIME1234", 1);
  const std::string data = encode_second_launch_data("/home/ana", {"/usr/bin/velmora-ia", "a|b"});
  EXPECT_EQ(launch_again(data), HandOver::Delivered);
  unsetenv("XDG_ACTIVATION_TOKEN");

  const auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].dw_data, 1542u);
  // Folder and arguments are joined by '|' and closed by a zero byte. The s suffix keeps that zero
  // in the expected string.
  EXPECT_EQ(messages[0].data, "/home/ana|/usr/bin/velmora-ia|a|b\0"s);
  EXPECT_EQ(messages[0].activation_token, "kwin-42_TIME1234");
}

TEST_F(SecondLaunchSocket, AnswersASenderWithoutActivationFrameWithTheEightByteResult) {
  auto first = running();
  RawPeer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  // The frame is an eight-byte message number, a four-byte length and the data; 5 counts "/w|x"
  // and its closing zero. The stream then ends where the token's frame could follow, which the
  // receiver takes as no token.
  peer.send_bytes(le<std::uint64_t>(1542) + le<std::uint32_t>(5) + "/w|x\0"s);
  peer.finish_sending();
  EXPECT_EQ(peer.read_until_closed(), le<std::uint64_t>(1));

  const auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].data, "/w|x\0"s);
  EXPECT_EQ(messages[0].activation_token, "");
}

// The first transport claims the mutex but opens no message window, so the later one has nobody to
// send to.
TEST_F(SecondLaunchSocket, LockHeldWithoutSocketMeansAnOrdinaryInstance) {
  auto first = transport();
  ASSERT_EQ(first->claim_mutex(names_).value(), MutexClaim::Owned);
  EXPECT_EQ(launch_again(encode_second_launch_data("/", {"v"})), HandOver::NoMessageWindow);
}

TEST_F(SecondLaunchSocket, ReplacesASocketLeftByACrashedProcess) {
  {
    // A socket whose listener is gone, as a killed process leaves it.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket leaves its file in place, and binding to the same path again would
    // fail while that file exists.
    close(stale);
    ASSERT_TRUE(fs::exists(socket_path()));
  }
  auto first = running();
  EXPECT_EQ(launch_again(encode_second_launch_data("/", {"v"})), HandOver::Delivered);
  EXPECT_EQ(log_.messages().size(), 1u);
}

TEST_F(SecondLaunchSocket, BadPeersAreDroppedWithoutHoldingUpALaunch) {
  auto first = running();

  RawPeer silent(socket_path());
  ASSERT_TRUE(silent.connected());

  RawPeer garbage(socket_path());
  // Three of the eight bytes of a message number, then the end of the stream.
  garbage.send_bytes("\x06\x06\x00"s);
  garbage.finish_sending();
  EXPECT_EQ(garbage.read_until_closed(), "");

  // Complete, well-formed frames, only too large: they get no answer.
  const std::uint32_t too_much = 1024 * 1024 + 1;
  RawPeer huge(socket_path());
  huge.send_what_it_takes(le<std::uint64_t>(1542) + le<std::uint32_t>(too_much) +
                          std::string(too_much, 'a') + le<std::uint32_t>(0));
  huge.finish_sending();
  EXPECT_EQ(huge.read_until_closed(), "");

  // Here the message itself is complete, a single zero byte, and just the token is too large. It
  // still must not be delivered, as the count at the end shows.
  RawPeer huge_token(socket_path());
  huge_token.send_what_it_takes(le<std::uint64_t>(1542) + le<std::uint32_t>(1) + "\0"s +
                                le<std::uint32_t>(too_much) + std::string(too_much, 't'));
  huge_token.finish_sending();
  EXPECT_EQ(huge_token.read_until_closed(), "");

  RawPeer short_message(socket_path());
  // Announces ten bytes and sends four before the stream ends.
  short_message.send_bytes(le<std::uint64_t>(1542) + le<std::uint32_t>(10) + "/w|x"s);
  short_message.finish_sending();
  EXPECT_EQ(short_message.read_until_closed(), "");

  // The silent peer is still connected, yet a launch goes through.
  EXPECT_EQ(launch_again(encode_second_launch_data("/", {"v"})), HandOver::Delivered);
  const auto messages = log_.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].data, "/|v\0"s);
}

TEST_F(SecondLaunchSocket, ClosesAPeerThatSendsNothingWithinTheTimeLimit) {
  // Has to come before running(), which copies the limit into the transport's settings.
  time_limit_ = std::chrono::milliseconds(50);
  auto first = running();
  RawPeer silent(socket_path());
  ASSERT_TRUE(silent.connected());
  EXPECT_EQ(silent.read_until_closed(), "");
  EXPECT_TRUE(log_.messages().empty());
}

TEST_F(SecondLaunchSocket, RefusesProcessesOfAnotherUser) {
  // The receiver serves only this user; the test's own process then counts
  // as someone else, with real peer credentials.
  auto first = running(geteuid() + 1);
  // The mutex can still be seen as held and the socket exists, so the refusal shows up as Failed
  // and not as NoMessageWindow.
  EXPECT_EQ(launch_again(encode_second_launch_data("/", {"v"})), HandOver::Failed);
  EXPECT_TRUE(log_.messages().empty());
}

TEST_F(SecondLaunchSocket, WorksInARuntimeFolderTooDeepForASocketAddress) {
  // No name in this folder fits the 107 bytes a socket address holds.
  runtime_path_ = folder_.path() + "/" + std::string(60, 'p') + "/" + std::string(60, 'q');
  fs::create_directories(runtime_path_);
  ASSERT_GT(socket_path().size(), 108u);

  auto first = running();
  EXPECT_TRUE(fs::exists(socket_path())) << "the socket is where its name says";
  EXPECT_EQ(launch_again(encode_second_launch_data("/", {"v"})), HandOver::Delivered);
  EXPECT_EQ(log_.messages().size(), 1u);
  first->release();
  // Release must find the socket under its long path too, not just under whatever shorter way was
  // used to bind it.
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(SecondLaunchSocket, ReleaseRemovesTheSocketAndFreesTheMutex) {
  auto first = running();
  first->release();
  EXPECT_FALSE(fs::exists(socket_path()));
  // The first transport object still exists here, so it is release() and not its destructor that
  // frees the mutex.
  auto next = transport();
  EXPECT_EQ(next->claim_mutex(names_).value(), MutexClaim::Owned);
}

TEST(PrivateFolder, AcceptsOnlyAFolderOfThisUserClosedToOthers) {
  RuntimeFolder parent;
  const std::string created = parent.path() + "/runtime";
  ASSERT_TRUE(platform::make_private_folder(created));
  struct stat info {};
  ASSERT_EQ(stat(created.c_str(), &info), 0);
  // The mask also covers the set-id and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_TRUE(platform::make_private_folder(created)) << "an existing private folder is reused";

  const std::string open_folder = parent.path() + "/open";
  ASSERT_EQ(mkdir(open_folder.c_str(), 0700), 0);
  // The umask can take bits away from mkdir's mode but not from chmod's, so this makes the folder
  // readable by others whatever the umask is.
  ASSERT_EQ(chmod(open_folder.c_str(), 0755), 0);
  EXPECT_FALSE(platform::make_private_folder(open_folder));
  EXPECT_FALSE(platform::check_private_folder(open_folder));

  const std::string link = parent.path() + "/link";
  // The link leads to a folder that was accepted above, so the refusal comes from the link itself.
  ASSERT_EQ(symlink(created.c_str(), link.c_str()), 0);
  EXPECT_FALSE(platform::make_private_folder(link)) << "a planted link is not followed";

  // Giving a folder to another user takes root; other runs leave this part out.
  if (geteuid() == 0) {
    const std::string foreign = parent.path() + "/foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::make_private_folder(foreign));
    EXPECT_FALSE(platform::check_private_folder(foreign));
  }
}

TEST(PrivateFolder, RuntimeFolderComesFromTheEnvironmentWhenItIsPrivate) {
  RuntimeFolder runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may invalidate the text getenv returned; afterwards the pointer
  // just tells whether the variable was set.
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(platform::single_instance_folder().value(), runtime.path());
  if (saved)
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

struct CallbackCall {
  std::vector<std::string> arguments;
  std::string working_directory;
  std::optional<std::string> activation_token;
};

class SecondLaunchGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    auto config = Configuration::create(0);
    ASSERT_TRUE(config) << config.error().message();
    app_ = Application::create(std::move(config).value(), test::facilities_with(),
                               TaskRuntime::instance());
    auto shell = std::make_unique<QueueShell>();
    // The application takes ownership of the shell; this plain pointer stays usable while app_
    // keeps it.
    shell_ = shell.get();
    app_->attach_shell(std::move(shell));
  }

  std::unique_ptr<SecondLaunchTransport> transport() const {
    platform::UnixSecondLaunchSettings settings;
    settings.folder = folder_.path();
    return platform::make_unix_second_launch_transport(settings);
  }

  std::unique_ptr<SecondLaunchGuard> guard() { return guard(transport()); }

  // The callback copies what it receives into calls_, since the token is a view, and captures the
  // fixture, so it must not run after the test's end.
  std::unique_ptr<SecondLaunchGuard> guard(std::unique_ptr<SecondLaunchTransport> transport) {
    return std::make_unique<SecondLaunchGuard>(
        std::move(transport),
        [this](const AppHandle& app, const std::vector<std::string>& arguments,
               const std::string& working_directory, std::string_view token) {
          EXPECT_EQ(app, app_);
          calls_.push_back({arguments, working_directory, std::string(token)});
        });
  }

  RuntimeFolder folder_;
  AppHandle app_;
  QueueShell* shell_ = nullptr;
  std::vector<CallbackCall> calls_;
};

TEST_F(SecondLaunchGuardTest, ALaterLaunchEndsAndTheRunningOneRunsTheCallbackOnItsLoop) {
  auto first = guard();
  ASSERT_EQ(first->initialise(*app_).value(), StartupContinuation::Continue);

  // Without an XDG_ACTIVATION_TOKEN from this test, the launch's token is taken from this
  // variable.
  setenv("DESKTOP_STARTUP_ID", "launcher-7_TIME99", 1);
  auto later = guard();
  EXPECT_EQ(later->initialise(*app_).value(), StartupContinuation::HandedOver);
  unsetenv("DESKTOP_STARTUP_ID");
  later->release();

  // Nothing ran off the loop; the request waits there.
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(shell_->run_posted(), 1u);
  ASSERT_EQ(calls_.size(), 1u);
  // Both launches happen in this one process, so its own command line is what the running instance
  // should have received.
  auto launch = platform::make_unix_second_launch_transport({})->current_launch();
  EXPECT_EQ(calls_[0].arguments, launch.arguments);
  EXPECT_EQ(calls_[0].working_directory, fs::current_path().string());
  EXPECT_EQ(calls_[0].activation_token, "launcher-7_TIME99");
  first->release();
}

TEST_F(SecondLaunchGuardTest, OtherMessagesAreAnsweredAndChangeNothing) {
  auto first = guard();
  ASSERT_EQ(first->initialise(*app_).value(), StartupContinuation::Continue);
  const auto names = second_launch_object_names(app_->config().app_id());
  RawPeer peer(platform::second_launch_socket_path(folder_.path(), names));
  // The number is one below the launch message's 1542. The empty token frame completes the
  // message, so the receiver can answer although the peer never ends its sending side.
  peer.send_bytes(le<std::uint64_t>(1541) + le<std::uint32_t>(5) + "/w|x\0"s +
                  le<std::uint32_t>(0));
  EXPECT_EQ(peer.read_until_closed(), le<std::uint64_t>(1));
  EXPECT_EQ(shell_->run_posted(), 0u);
  EXPECT_TRUE(calls_.empty());
}

// After an installer that failed to start, the program that released its
// claim takes it back: a later launch is handed over again, not started apart.
TEST_F(SecondLaunchGuardTest, ReacquiredAfterReleaseReceivesLaterLaunchesAgain) {
  auto first = guard();
  ASSERT_EQ(first->initialise(*app_).value(), StartupContinuation::Continue);
  first->release();
  // This guard is a temporary that is destroyed at the end of the statement, so its claim is gone
  // before the first guard takes its own back.
  EXPECT_EQ(guard()->initialise(*app_).value(), StartupContinuation::Continue)
      << "released: nobody receives the launch";

  first->reacquire(*app_);
  auto later = guard();
  EXPECT_EQ(later->initialise(*app_).value(), StartupContinuation::HandedOver);
  later->release();
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(calls_.size(), 1u);
  first->release();
}

// The holder never opens a message window, so the launch cannot be handed over and the program
// starts all the same.
TEST_F(SecondLaunchGuardTest, RunsAsAnOrdinaryInstanceWhenTheMutexHolderHasNoMessageWindow) {
  platform::UnixSecondLaunchSettings settings;
  settings.folder = folder_.path();
  auto holder = platform::make_unix_second_launch_transport(settings);
  ASSERT_EQ(holder->claim_mutex(second_launch_object_names(app_->config().app_id())).value(),
            MutexClaim::Owned);
  EXPECT_EQ(guard()->initialise(*app_).value(), StartupContinuation::Continue);
}

// The program's launcher claims before the window shell exists; the guard
// then takes that claim over instead of claiming (and handing over) again.
TEST_F(SecondLaunchGuardTest, TakesOverTheLaunchersClaimAsTheFirstInstance) {
  const auto names = second_launch_object_names(app_->config().app_id());
  auto launcher = transport();
  const LaunchRole role = claim_or_hand_over(*launcher, names);
  ASSERT_EQ(role, LaunchRole::FirstInstance);
  // The role goes along with the transport so that the guard does not claim anew: the mutex is
  // already held, by the launcher itself.
  auto first = guard(make_preclaimed_transport(std::move(launcher), role, names));
  ASSERT_EQ(first->initialise(*app_).value(), StartupContinuation::Continue);

  // A later launcher finds the guard's message window and is done.
  EXPECT_EQ(claim_or_hand_over(*transport(), names), LaunchRole::HandedOver);
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(calls_.size(), 1u);

  // Releasing the guard frees the launcher's mutex.
  first->release();
  auto meanwhile = transport();
  EXPECT_EQ(claim_or_hand_over(*meanwhile, names), LaunchRole::FirstInstance);
  // Must let go of the mutex here, or the guard below could not take it back.
  meanwhile->release();

  // Taken back (the installer did not start): later launches reach it again.
  first->reacquire(*app_);
  EXPECT_EQ(claim_or_hand_over(*transport(), names), LaunchRole::HandedOver);
  EXPECT_EQ(shell_->run_posted(), 1u);
  EXPECT_EQ(calls_.size(), 2u);
  first->release();
}

// With the mutex held elsewhere and no window to send to, the launcher's role is Ordinary, and the
// guard built on it carries that role on.
TEST_F(SecondLaunchGuardTest, AnOrdinaryLaunchStaysOrdinaryWithoutAMessageWindow) {
  const auto names = second_launch_object_names(app_->config().app_id());
  auto holder = transport();
  ASSERT_EQ(holder->claim_mutex(names).value(), MutexClaim::Owned);
  auto launcher = transport();
  const LaunchRole role = claim_or_hand_over(*launcher, names);
  ASSERT_EQ(role, LaunchRole::Ordinary);
  EXPECT_EQ(
      guard(make_preclaimed_transport(std::move(launcher), role, names))->initialise(*app_).value(),
      StartupContinuation::Continue);
  // An ordinary instance does not hold the mutex, so it must not open the socket to which later
  // launches would send.
  EXPECT_FALSE(fs::exists(platform::second_launch_socket_path(folder_.path(), names)));
}

}  // namespace
}  // namespace velmora
