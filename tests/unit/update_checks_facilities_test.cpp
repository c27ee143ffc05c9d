/*
 * Tests how the updater and dialog facilities connect to a running application. The configuration
 * test calls check_updater_configuration directly, while the updater tests build an application
 * through UpdaterApp and start launcher hooks from a worker thread. The hooks hand their work to
 * the event loop, which the test plays itself by running the QueueShell's posted requests on its
 * own thread. The shell must be attached and the updater initialised before the launcher is used.
 * Counters in the shell are read once the worker has been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "lifecycle/application.h"
#include "lifecycle/dialog_facility.h"
#include "support/queue_shell.h"
#include "support/test_facilities.h"
#include "update/updater_facility.h"

namespace velmora {
namespace {

using test::QueueShell;

using nlohmann::json;

TEST(UpdaterConfiguration, StartUpRefusesAnEndpointWithoutHttps) {
  const std::string refused =
      "The configured updater endpoint must use a secure protocol like `https`.";
  struct Case {
    const char* endpoint;
    bool accepted;
  };
  // The upper-case HTTPS case shows that the scheme is compared without regard to case; ftp and
  // file are refused just as http is.
  for (const Case& c :
       {Case{"https://host.example/downloads/latest.json", true},
        Case{"http://host.example/downloads/latest.json", false},
        Case{"HTTPS://host.example/latest.json", true},
        Case{"ftp://host.example/latest.json", false}, Case{"file:///tmp/latest.json", false}}) {
    SCOPED_TRACE(c.endpoint);
    // The endpoint under test comes second, after one that is acceptable, so a check that looked
    // at the first entry alone would let the bad ones through.
    const json section = {{"endpoints", {"https://ok.example/latest.json", c.endpoint}},
                          {"pubkey", "chave"}};
    const Result<void> checked = check_updater_configuration(&section);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_NE(checked.error().message().find(refused), std::string::npos);
    }
  }
  // No endpoints at all is left to each check, which then stays quiet.
  const json empty = {{"endpoints", json::array()}, {"pubkey", "chave"}};
  EXPECT_TRUE(check_updater_configuration(&empty));
  EXPECT_TRUE(check_updater_configuration(nullptr));
}

// Forwards the two clean-up hooks to the updater and does nothing else: start reports success
// without launching a program, and exit_process returns, so the test process survives.
class RecordingLauncher final : public platform::InstallerLauncher {
 public:
  explicit RecordingLauncher(platform::InstallerExitHooks hooks) : hooks_(std::move(hooks)) {}
  void before_exit() override { hooks_.before_exit(); }
  void after_failed_start() override { hooks_.after_failed_start(); }
  Result<void> start(const platform::InstallerLaunch&) override { return ok(); }
  void exit_process() override {}

 private:
  platform::InstallerExitHooks hooks_;
};

// Owns an application whose updater uses injected platform functions, and keeps a plain pointer to
// that updater. The application holds the facility, so the pointer must not be used after app is
// gone.
struct UpdaterApp {
  AppHandle app;
  UpdaterFacility* updater = nullptr;

  UpdaterApp() {
    std::vector<std::unique_ptr<Facility>> facilities;
    facilities.push_back(std::make_unique<UpdaterFacility>(
        std::vector<std::string>{"/usr/bin/velmora-ia"},
        UpdaterPlatform{
            [](platform::InstallerExitHooks hooks) -> std::unique_ptr<platform::InstallerLauncher> {
              return std::make_unique<RecordingLauncher>(std::move(hooks));
            },
            [] { return Result<std::string>(std::string("/usr/bin/velmora-ia")); },
            [] { return std::shared_ptr<HttpClient>(); }}));
    // Taken before the vector is moved into the application. Moving a unique_ptr leaves the object
    // where it is, so the address stays good.
    updater = static_cast<UpdaterFacility*>(facilities.back().get());
    app =
        Application::create(Configuration::create(0).value(),
                            test::facilities_with(std::move(facilities)), TaskRuntime::instance());
  }
};

TEST(UpdaterFacility, CleanUpBeforeTheInstallerRunsOnTheEventLoop) {
  UpdaterApp running;
  auto shell = std::make_unique<QueueShell>();
  // The shell is about to be given away, so the test keeps a plain pointer for driving the loop
  // and reading its counters.
  QueueShell* loop = shell.get();
  running.app->attach_shell(std::move(shell));
  ASSERT_TRUE(running.updater->initialise(*running.app));
  ASSERT_NE(running.updater->launcher(), nullptr);

  std::atomic<bool> returned = false;
  std::thread worker([&] {
    running.updater->launcher()->before_exit();
    returned = true;
  });
  // The worker waits until the loop has done the clean-up.
  while (!loop->run_posted()) std::this_thread::yield();
  worker.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(loop->cleanups, 1);
  // The clean-up must have run on this thread, which plays the loop, and not on the worker that
  // asked for it.
  EXPECT_EQ(loop->cleaned_up_on, std::this_thread::get_id());
}

// A loop that ends while the worker waits for its clean-up drops the request:
// the worker must hear of it, not wait forever, and clean up itself.
TEST(UpdaterFacility, CleanUpQueuedWhenTheLoopEndsStillHappensOnce) {
  UpdaterApp running;
  auto shell = std::make_unique<QueueShell>();
  QueueShell* loop = shell.get();
  running.app->attach_shell(std::move(shell));
  ASSERT_TRUE(running.updater->initialise(*running.app));

  std::thread worker([&] { running.updater->launcher()->before_exit(); });
  while (loop->pending() == 0) std::this_thread::yield();
  // Ending the loop before the request is queued would test a different case, so the test first
  // waits for pending to become non-zero.
  loop->end();
  worker.join();
  EXPECT_EQ(loop->cleanups, 1);
}

TEST(UpdaterFacility, AFailedStartRestoresOnTheLoopAndAllowsALaterCleanUp) {
  UpdaterApp running;
  auto shell = std::make_unique<QueueShell>();
  QueueShell* loop = shell.get();
  running.app->attach_shell(std::move(shell));
  ASSERT_TRUE(running.updater->initialise(*running.app));

  // The second round shows that a restoration re-arms the clean-up. Round 2 starts with one
  // clean-up and one restoration and must end with two of each.
  for (int round = 1; round <= 2; ++round) {
    std::thread worker([&] {
      running.updater->launcher()->before_exit();
      running.updater->launcher()->after_failed_start();
    });
    ASSERT_TRUE(loop->run_next_posted());  // the clean-up
    // The join succeeds although the restoration is still queued, so after_failed_start does not
    // wait for the loop as before_exit does.
    worker.join();
    EXPECT_EQ(loop->restorations, round - 1) << "restored only on the loop";
    EXPECT_EQ(loop->run_posted(), 1u);
    EXPECT_EQ(loop->cleanups, round);
    EXPECT_EQ(loop->restorations, round);
  }
}

TEST(UpdaterFacility, CleanUpWithoutAnEventLoopHappensInPlace) {
  UpdaterApp running;
  ASSERT_TRUE(running.updater->initialise(*running.app));
  // No shell: the request cannot be posted, and the wait must not hang.
  std::thread([&] { running.updater->launcher()->before_exit(); }).join();
  EXPECT_TRUE(running.updater->prepare_client(running.app->config()));
}

class AnsweringDialogs final : public platform::MessageDialogs {
 public:
  std::vector<platform::DialogRequest> asked;
  std::future<bool> ask(platform::DialogRequest request) override {
    asked.push_back(request);
    std::promise<bool> answer;
    // Answers true exactly when the request has buttons of its own, and the future is ready at
    // once, so ask never blocks on a user.
    answer.set_value(request.buttons.has_value());
    return answer.get_future();
  }
};

TEST(DialogFacility, PassesTheAnswerOnAndAnswersFalseWithoutDialogs) {
  auto dialogs = std::make_unique<AnsweringDialogs>();
  AnsweringDialogs* seen = dialogs.get();
  DialogFacility facility(std::move(dialogs));
  const platform::DialogRequest question{"T", "texto", platform::DialogIcon::Warning,
                                         platform::LabelledButtons{"Sim", "Não"}};
  EXPECT_TRUE(facility.ask(question));
  EXPECT_EQ(seen->asked, std::vector<platform::DialogRequest>{question});

  // A facility built without dialogs must answer false, so a question nobody can see never counts
  // as agreed to.
  DialogFacility without;
  EXPECT_FALSE(without.ask(question));
}

}  // namespace
}  // namespace velmora
