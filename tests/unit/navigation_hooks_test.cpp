/*
 * Tests the hooks that act on the decisions about navigations and new windows. A fixture builds an
 * application from a recording URL opener, a recording window and a shell that queues posted work.
 * Each test calls a hook and then checks three things: the returned decision, the addresses that
 * reached the opener and the work left in the queue. Redirects of the main window show up only
 * after the test runs the queued task.
 */
#include "web/navigation_hooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "config/build_settings.h"
#include "support/queue_shell.h"
#include "support/test_facilities.h"
#include "window/main_window.h"

namespace velmora {
namespace {

using test::QueueShell;

using namespace std::chrono_literals;

// Kept apart from the opener, which is handed over to the application, so that a test can still
// set the failure and read the addresses.
struct OpenerLog {
  std::vector<std::string> urls;
  bool fail = false;
};

class RecordingOpener final : public platform::UrlOpener {
 public:
  explicit RecordingOpener(OpenerLog& log) : log_(log) {}
  Result<void> open(std::string_view url) override {
    // Recorded before the failure is returned, so a failed attempt can be seen in the log as well.
    log_.urls.emplace_back(url);
    if (log_.fail) return Error("Nenhum aplicativo para este endereço");
    return ok();
  }

 private:
  OpenerLog& log_;
};

class RecordingWindow final : public platform::WebWindow {
 public:
  std::vector<std::string> navigations;

  std::string_view label() const override { return kMainWindowLabel; }
  void unminimize() override {}
  void show() override {}
  void hide() override {}
  void focus(std::string_view) override {}
  void set_title(std::string_view) override {}
  void navigate(std::string_view url) override { navigations.emplace_back(url); }
  void evaluate_script(std::string_view) override {}
  void set_close_handler(std::function<platform::CloseResponse(platform::WebWindow&)>) override {}
};

class NavigationHooks : public testing::Test {
 protected:
  // A fatal failure in here makes GoogleTest skip the test body, so the tests can rely on app_ and
  // shell_ being set.
  void SetUp() override {
    auto config = Configuration::create(0);
    ASSERT_TRUE(config) << config.error().message();
    app_ = Application::create(
        std::move(config).value(),
        test::facilities_with({}, std::make_unique<RecordingOpener>(opener_log_)),
        TaskRuntime::instance());
    auto shell = std::make_unique<QueueShell>();
    // The pointer is taken before the shell is moved into the application; from then on it only
    // observes.
    shell_ = shell.get();
    shell_->main_window = &window_;
    app_->attach_shell(std::move(shell));
  }

  // The text must be one that Url::split accepts, as the result is used without a check.
  static Url url(const std::string& text) { return *Url::split(text); }
  static std::string workspace(std::string_view path) {
    return "https://" + std::string(build::kWorkspaceHost) + std::string(path);
  }

  // Members are destroyed in reverse order, so app_ goes first, while the log and the window that
  // its parts refer to are still alive. Keep app_ last.
  OpenerLog opener_log_;
  RecordingWindow window_;
  QueueShell* shell_ = nullptr;
  AppHandle app_;
};

TEST_F(NavigationHooks, EntryPathCancelsAndMovesTheMainWindowToTheWorkspace) {
  EXPECT_EQ(navigation_hook(app_, url(workspace("/app/?x=1"))),
            platform::NavigationDecision::Cancel);
  // The hook itself navigates nothing; the redirect arrives through the loop.
  EXPECT_TRUE(window_.navigations.empty());
  ASSERT_TRUE(shell_->run_next_posted());
  EXPECT_EQ(window_.navigations, std::vector<std::string>{workspace_url()});
  EXPECT_TRUE(opener_log_.urls.empty());
  // The navigation it asks for stays in the window.
  EXPECT_EQ(navigation_hook(app_, url(workspace_url())), platform::NavigationDecision::Allow);
  EXPECT_EQ(shell_->pending(), 0u);
}

TEST_F(NavigationHooks, RedirectWithoutAMainWindowDoesNothing) {
  // The window is looked up when the posted task runs. The navigation is cancelled and the task
  // posted all the same.
  shell_->main_window = nullptr;
  EXPECT_EQ(navigation_hook(app_, url(workspace("/"))), platform::NavigationDecision::Cancel);
  ASSERT_TRUE(shell_->run_next_posted());
  EXPECT_TRUE(window_.navigations.empty());
  EXPECT_TRUE(opener_log_.urls.empty());
}

TEST_F(NavigationHooks, OtherAddressesGoToTheBrowserEvenWhenItFails) {
  opener_log_.fail = true;
  EXPECT_EQ(navigation_hook(app_, url("https://example.org/a?b=1#c")),
            platform::NavigationDecision::Cancel);
  // The failing opener changes neither the decision nor the window, and the address arrives with
  // its query and fragment.
  EXPECT_EQ(opener_log_.urls, std::vector<std::string>{"https://example.org/a?b=1#c"});
  EXPECT_EQ(shell_->pending(), 0u);
  EXPECT_TRUE(window_.navigations.empty());
}

TEST_F(NavigationHooks, LocalFilesAreNeitherShownNorHandedOver) {
  EXPECT_EQ(navigation_hook(app_, url("file:///etc/passwd")), platform::NavigationDecision::Cancel);
  // The marker that normally sends an address to the browser does not help a file address.
  EXPECT_EQ(new_window_hook(app_, url("file:///etc/passwd#velmora-ia-web")),
            platform::NewWindowDecision::Deny);
  EXPECT_TRUE(opener_log_.urls.empty());
  EXPECT_EQ(shell_->pending(), 0u);
}

TEST_F(NavigationHooks, NewWindowHandsTheMarkedWorkspaceToTheBrowser) {
  EXPECT_EQ(new_window_hook(app_, url(workspace_url() + "#velmora-ia-web")),
            platform::NewWindowDecision::Deny);
  EXPECT_EQ(new_window_hook(app_, url(workspace("/workspace/x"))),
            platform::NewWindowDecision::Allow);
  EXPECT_EQ(new_window_hook(app_, url("https://example.org/")), platform::NewWindowDecision::Deny);
  // Two entries for three calls: the marked address arrives without its marker, the allowed pop-up
  // leaves no entry, and the foreign address arrives whole.
  EXPECT_EQ(opener_log_.urls, (std::vector<std::string>{workspace_url(), "https://example.org/"}));
}

}  // namespace
}  // namespace velmora
