/*
 * Runs run_program against recording facilities and a fake window shell that write to one shared
 * log, then compares that log, the exit status and the error text. Harness supplies the parts;
 * run_program initialises the facilities, creates the shell and enters its loop, where setup runs
 * and posts the request that quits. Exit work, shell clean-up and release follow, and their order
 * is what most expectations fix. The last test instead checks the order in which the real
 * facilities are registered.
 */
#include "lifecycle/startup.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>
#include <utility>

#include "app/facilities.h"
#include "platform/posix/single_instance.h"
#include "support/test_facilities.h"

namespace velmora {
namespace {

using Log = std::vector<std::string>;

// Logs each call under its own name and returns a preset outcome. The entry is written before the
// outcome is returned, so a facility that fails still shows up as initialised. The log is held by
// reference and must outlive the facility.
class RecordingFacility final : public Facility {
 public:
  RecordingFacility(std::string name, Log& log, Result<StartupContinuation> outcome)
      : name_(std::move(name)), log_(log), outcome_(std::move(outcome)) {}
  std::string_view name() const override { return name_; }
  Result<StartupContinuation> initialise(Application&) override {
    log_.push_back("init " + name_);
    return outcome_;
  }
  void exiting(Application&) override { log_.push_back("exiting " + name_); }
  void release() override { log_.push_back("release " + name_); }

 private:
  std::string name_;
  Log& log_;
  Result<StartupContinuation> outcome_;
};

class FakeShell final : public platform::WindowShell {
 public:
  FakeShell(Log& log, std::thread::id* destroyed_on) : log_(log), destroyed_on_(destroyed_on) {}
  ~FakeShell() override {
    // Lets a test see which thread destroyed the shell; a null pointer turns this off.
    if (destroyed_on_) *destroyed_on_ = std::this_thread::get_id();
  }
  int run(std::function<Result<void>()> setup) override {
    log_.push_back("run");
    // Set before setup runs, because setup itself posts requests and post refuses them while this
    // is false.
    running_ = true;
    // The error is dropped here, so the message expected on the error stream has to be written
    // outside the shell.
    if (!setup()) return 101;
    // Run and drop the posted requests: they hold the application.
    for (auto& task : std::exchange(posted_, {})) task();
    // The loop above makes a single pass over a list already taken out of posted_. A request
    // posted by a running task is accepted but stays queued instead of running in that pass.
    running_ = false;
    return exit_status_;
  }
  bool request_exit(int status) override {
    // Logged before the check, so a refused request leaves an entry too.
    log_.push_back("exit " + std::to_string(status));
    if (!running_) return false;
    exit_status_ = status;
    return true;
  }
  bool post(std::function<void()> task) override {
    if (!running_) return false;
    posted_.push_back(std::move(task));
    return true;
  }
  // Keeps the hooks as a real window does, with the handles they hold.
  Result<platform::WebWindow*> create_web_window(const platform::WebWindowSettings&,
                                                 platform::WebViewHooks hooks) override {
    // Stored although the call then fails: handles captured by the hooks live as long as the
    // shell, which gives the ownership test its cycle.
    kept_hooks_.push_back(std::move(hooks));
    return Error("no windows here");
  }
  platform::WebWindow* find_window(std::string_view) override { return nullptr; }
  void pre_exit_cleanup() override { log_.push_back("shell cleanup"); }
  void on_session_end(std::function<void()> exit_work) override {
    session_end_ = std::move(exit_work);
  }

  // What a desktop whose session ends does: it tells the shell, which must
  // have done the exit work before it answers.
  void end_session() {
    log_.push_back("session ends");
    // Called directly, not posted, so whatever the exit work logs lands between the two session
    // entries.
    if (session_end_) session_end_();
    log_.push_back("session end answered");
  }

 private:
  std::function<void()> session_end_;
  Log& log_;
  std::thread::id* destroyed_on_;
  std::vector<std::function<void()>> posted_;
  std::vector<platform::WebViewHooks> kept_hooks_;
  bool running_ = false;
  // A loop that ends without an accepted exit request returns -1, which differs from both 0 and
  // 101.
  int exit_status_ = -1;
};

// Tests change the fields first and then call run, which reads them only at that point. The
// default setup captures this, so a copied Harness would log into the original.
struct Harness {
  Log log;
  std::ostringstream errors;
  // One facility is made per entry, named f1, f2 and so on, so outcomes[1] belongs to f2.
  std::vector<Result<StartupContinuation>> outcomes{
      StartupContinuation::Continue, StartupContinuation::Continue, StartupContinuation::Continue};
  Result<Configuration> config = Configuration::create(0);
  std::thread::id shell_destroyed_on;
  std::function<Result<void>(const AppHandle&)> setup = [this](const AppHandle& app) {
    log.push_back("setup");
    // Posted rather than called directly, so quitting happens in the loop after setup has
    // returned.
    app->post([](Application& running) { running.quit(); });
    return ok();
  };

  int run() {
    ProgramParts parts;
    parts.register_facilities = [this] {
      std::vector<std::unique_ptr<Facility>> facilities;
      for (size_t i = 0; i < outcomes.size(); ++i)
        facilities.push_back(
            std::make_unique<RecordingFacility>("f" + std::to_string(i + 1), log, outcomes[i]));
      // This appends the URL opener and dialog facilities after the recording ones. They do not
      // know this log, so expected logs list only f1 to f3.
      return test::facilities_with(std::move(facilities));
    };
    parts.build_configuration = [this] { return config; };
    parts.create_shell =
        [this](const Configuration&) -> Result<std::unique_ptr<platform::WindowShell>> {
      log.push_back("shell");
      return std::unique_ptr<platform::WindowShell>(
          std::make_unique<FakeShell>(log, &shell_destroyed_on));
    };
    parts.setup = setup;
    return run_program(parts, errors);
  }
};

TEST(RunProgram, InitialisesInOrderRunsSetupAndQuitsWithZero) {
  Harness h;
  EXPECT_EQ(h.run(), 0);
  // Release runs in the same order as initialisation, not in reverse, and starts only after the
  // shell's clean-up.
  EXPECT_EQ(h.log, (Log{"init f1", "init f2", "init f3", "shell", "run", "setup", "exit 0",
                        "exiting f1", "exiting f2", "exiting f3", "shell cleanup", "release f1",
                        "release f2", "release f3"}));
  EXPECT_EQ(h.errors.str(), "");
}

TEST(RunProgram, AnEndingSessionGetsTheExitWorkBeforeItIsAnsweredAndOnlyOnce) {
  Harness h;
  h.setup = [&h](const AppHandle& app) {
    h.log.push_back("setup");
    app->post([](Application& running) {
      // The cast holds because Harness creates no other kind of shell.
      static_cast<FakeShell*>(running.shell())->end_session();
      running.quit();
    });
    return ok();
  };
  EXPECT_EQ(h.run(), 0);
  // The whole exit work, release included, sits between the two session entries. The later quit
  // adds only "exit 0", and the end of the loop repeats nothing.
  EXPECT_EQ(h.log, (Log{"init f1", "init f2", "init f3", "shell", "run", "setup", "session ends",
                        "exiting f1", "exiting f2", "exiting f3", "shell cleanup", "release f1",
                        "release f2", "release f3", "session end answered", "exit 0"}));
}

// The window's hooks hold the application and the shell holds the window: the
// cycle must be broken when the loop ends, and on the main thread, even when
// a worker holds the last handle.
TEST(RunProgram, FreesTheApplicationAndDestroysTheShellOnTheMainThread) {
  Harness h;
  std::weak_ptr<Application> weak;
  std::promise<void> may_drop;
  std::thread worker;
  h.setup = [&](const AppHandle& app) -> Result<void> {
    weak = app;
    platform::WebViewHooks hooks;
    // Capturing app by value closes the cycle: application, shell, kept hooks, application.
    hooks.navigation = [app](const Url&) { return platform::NavigationDecision::Allow; };
    (void)app->shell()->create_web_window({}, std::move(hooks));
    // The handle is copied into the closure on this thread, so the worker owns it before setup
    // returns.
    worker = std::thread([held = app, may = may_drop.get_future()]() mutable { may.wait(); });
    EXPECT_TRUE(app->post([](Application& running) { running.quit(); }));
    return ok();
  };
  EXPECT_EQ(h.run(), 0);
  // A default thread id matches no running thread, so this also fails if the shell is still alive
  // at this point.
  EXPECT_EQ(h.shell_destroyed_on, std::this_thread::get_id());
  ASSERT_FALSE(weak.expired());  // the worker still holds it
  may_drop.set_value();
  // Must precede the last check, because the worker's handle may still count until the thread has
  // ended.
  worker.join();
  EXPECT_TRUE(weak.expired());
}

// A worker that waits for the main thread (the clean-up before an installer
// start, a dialog's answer) must hear "no" once the loop is gone.
TEST(RunProgram, PostingAfterTheLoopEndedFailsAndDropsTheRequest) {
  Harness h;
  AppHandle kept;
  h.setup = [&](const AppHandle& app) -> Result<void> {
    kept = app;
    (void)app->post([](Application& running) { running.quit(); });
    return ok();
  };
  EXPECT_EQ(h.run(), 0);
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> answered = answer->get_future();
  EXPECT_FALSE(kept->post([answer](Application&) { answer->set_value(true); }));
  // Leaves the refused request as the only possible owner of the promise. If post had kept it
  // somewhere, get below would block instead of throwing for a broken promise.
  answer.reset();
  EXPECT_THROW(answered.get(), std::future_error);
}

TEST(RunProgram, HandOverEndsWithZeroBeforeAnythingElseExists) {
  Harness h;
  h.outcomes[0] = StartupContinuation::HandedOver;
  EXPECT_EQ(h.run(), 0);
  // f2 and f3 are released although they were never initialised, so release must cope with that.
  EXPECT_EQ(h.log, (Log{"init f1", "release f1", "release f2", "release f3"}));
}

TEST(RunProgram, FacilityErrorIsFatalWith101AndItsMessage) {
  Harness h;
  h.outcomes[1] = Error("sem acesso");
  EXPECT_EQ(h.run(), 101);
  EXPECT_EQ(h.errors.str(), "falha ao iniciar o VELMORA IA: sem acesso\n");
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "shell"), 0);
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "init f3"), 0);
}

TEST(RunProgram, SetupErrorIsFatalWith101AndItsOwnMessage) {
  Harness h;
  h.setup = [](const AppHandle&) -> Result<void> { return Error("no window"); };
  EXPECT_EQ(h.run(), 101);
  EXPECT_EQ(h.errors.str(), "Failed to setup app: no window\n");
  // There is no "setup" entry because the replacement function does not log.
  EXPECT_EQ(h.log, (Log{"init f1", "init f2", "init f3", "shell", "run", "shell cleanup",
                        "release f1", "release f2", "release f3"}))
      << "no exit work after a failed set-up, but everything is released";
}

TEST(RunProgram, ConfigurationErrorIsFatalWith101) {
  Harness h;
  h.config = Error("broken");
  EXPECT_EQ(h.run(), 101);
  EXPECT_NE(h.errors.str().find("broken"), std::string::npos);
  // The configuration error has to surface before the first facility is initialised.
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "init f1"), 0);
}

TEST(RegisterFacilities, GuardFirstThenWindowStateZoomOpenerDialogAndUpdater) {
  std::vector<std::string> names;
  PlatformServices services;
  services.second_launch_transport = [] { return platform::make_unix_second_launch_transport({}); };
  for (const auto& facility : register_facilities(services).in_order) {
    // The name is copied because the view may point into a facility, and the facilities live only
    // until the loop ends.
    names.emplace_back(facility->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"second-launch guard", "window-state", "zoom",
                                             "url opener", "dialog", "updater"}));
}

}  // namespace
}  // namespace velmora
