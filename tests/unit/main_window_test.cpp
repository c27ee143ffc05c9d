/*
 * Tests how a window is brought to the front, and that only the main window is brought there when
 * the application is asked for it. A recording window writes each call into a log, so that both
 * the calls and their order are compared.
 */
#include "window/main_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/queue_shell.h"
#include "support/test_facilities.h"

namespace velmora {
namespace {

using Log = std::vector<std::string>;

// Keeps a reference to the log, which must therefore outlive the window. Only the calls that
// matter for coming forward are recorded.
class RecordingWindow final : public platform::WebWindow {
 public:
  RecordingWindow(std::string label, Log& log) : label_(std::move(label)), log_(log) {}

  std::string_view label() const override { return label_; }
  void unminimize() override { log_.push_back("unminimize"); }
  void show() override { log_.push_back("show"); }
  void hide() override { log_.push_back("hide"); }
  void focus(std::string_view token) override {
    log_.push_back("focus [" + std::string(token) + "]");
  }
  void set_title(std::string_view) override {}
  void navigate(std::string_view) override {}
  void evaluate_script(std::string_view) override {}
  void set_close_handler(std::function<platform::CloseResponse(platform::WebWindow&)>) override {}

 private:
  std::string label_;
  Log& log_;
};

// An empty token is passed on to focus as it is, which the log shows as "focus []".
TEST(BringForward, UnminimisesShowsAndThenFocusesWithTheLaunchersToken) {
  for (const std::string token : {"", "desktop-startup-id_TIME1234"}) {
    Log log;
    RecordingWindow window("popup", log);
    bring_forward(window, token);
    EXPECT_EQ(log, (Log{"unminimize", "show", "focus [" + token + "]"})) << "token " << token;
  }
}

TEST(ShowMainWindow, BringsForwardTheMainWindowAndNoOther) {
  struct Case {
    const char* description;
    std::optional<std::string> window_label;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"the main window", std::string(kMainWindowLabel), {"unminimize", "show", "focus [token-7]"}},
      {"only another window", std::string("popup"), {}},
      {"no window yet", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    Log log;
    std::optional<RecordingWindow> window;
    // Left empty for the case without a window, so the shell then gets a null pointer.
    if (c.window_label) window.emplace(*c.window_label, log);
    AppHandle app = Application::create(Configuration::create(0).value(), test::facilities_with(),
                                        TaskRuntime::instance());
    auto shell = std::make_unique<test::QueueShell>();
    // In the second case the shell does hand out a window, but one labelled "popup". The empty log
    // expected there means that the label is checked too.
    shell->main_window = window ? &*window : nullptr;
    app->attach_shell(std::move(shell));

    show_main_window(app, "token-7");
    EXPECT_EQ(log, c.expected) << c.description;
    // Detaches while the window the shell points to still exists.
    app->detach_shell();
  }
}

}  // namespace
}  // namespace velmora
