/*
 * Runs page_load_hook over a table of page addresses and load events and checks what it makes the
 * window do. A fresh fake window for each case records the scripts it is told to run, and that
 * record is compared with either one error redirect script or none.
 */
#include "web/page_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration.h"
#include "web/local_url.h"

namespace velmora {
namespace {

using platform::LoadEvent;

// The other window commands do nothing, so a hook that answered with navigate() instead of a
// script would fail the redirect cases.
class ScriptWindow final : public platform::WebWindow {
 public:
  std::vector<std::string> scripts;

  std::string_view label() const override { return "main"; }
  void unminimize() override {}
  void show() override {}
  void hide() override {}
  void focus(std::string_view) override {}
  void set_title(std::string_view) override {}
  void navigate(std::string_view) override {}
  void evaluate_script(std::string_view script) override { scripts.emplace_back(script); }
  void set_close_handler(std::function<platform::CloseResponse(platform::WebWindow&)>) override {}
};

struct LoadCase {
  std::string url;
  LoadEvent event;
  bool redirect_asked;
};

TEST(PageLoadHook, AsksForTheErrorRedirectOnlyAfterAFinishedLoadOfARemotePage) {
  const std::vector<LoadCase> cases = {
      {workspace_url(), LoadEvent::Finished, true},
      // A failed load reports the address that failed.
      {"https://offline.example.org/", LoadEvent::Finished, true},
      {workspace_url(), LoadEvent::Started, false},
      {start_page_url(), LoadEvent::Finished, false},
      {start_page_url(), LoadEvent::Started, false},
      {"about:blank", LoadEvent::Finished, false},
      {"data:text/html,<p>oi</p>", LoadEvent::Finished, false},
  };
  for (const LoadCase& load : cases) {
    // Splitting can fail, and the assertion ends the test before the empty optional would be
    // dereferenced.
    const std::optional<Url> url = Url::split(load.url);
    ASSERT_TRUE(url) << load.url;
    ScriptWindow window;
    page_load_hook(window, *url, load.event);
    // The whole list is compared, so a script run twice fails just like a missing one.
    const std::vector<std::string> expected =
        load.redirect_asked ? std::vector<std::string>{error_redirect_script()}
                            : std::vector<std::string>{};
    EXPECT_EQ(window.scripts, expected)
        << load.url << (load.event == LoadEvent::Started ? " started" : " finished");
  }
}

}  // namespace
}  // namespace velmora
