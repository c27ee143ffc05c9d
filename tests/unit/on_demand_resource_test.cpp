#include "web/on_demand_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Records what the resource asked for, in order.
struct Recorder {
  std::vector<std::string> calls;
  OnDemandResource make() {
    return OnDemandResource(
        {[this] { calls.push_back("load"); }, [this] { calls.push_back("release"); },
         [this] { calls.push_back("arm"); }, [this] { calls.push_back("cancel"); }});
  }
};

TEST(OnDemandResource, IsLoadedOnFirstUseOnlyAndNotWhileWindowsOnlyComeAndGo) {
  Recorder r;
  OnDemandResource resource = r.make();
  resource.window_shown();
  resource.window_hidden();
  resource.window_shown();
  EXPECT_TRUE(r.calls.empty());
  resource.used();
  resource.used();
  EXPECT_EQ(r.calls, std::vector<std::string>{"load"});
  EXPECT_TRUE(resource.loaded());
}

TEST(OnDemandResource, IsReleasedOnlyWhenEveryWindowStayedHiddenUntilTheTimerEnds) {
  Recorder r;
  OnDemandResource resource = r.make();
  resource.window_shown();  // the main window
  resource.window_shown();  // a pop-up
  resource.used();
  resource.window_hidden();
  EXPECT_EQ(r.calls, std::vector<std::string>{"load"});
  resource.window_hidden();
  // Shown again before the timer ends: kept.
  resource.window_shown();
  resource.release_timer_fired();  // a late tick of a cancelled timer
  EXPECT_TRUE(resource.loaded());
  resource.window_hidden();
  resource.release_timer_fired();
  EXPECT_FALSE(resource.loaded());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"load", "arm", "cancel", "arm", "release"}));

  // The next use loads it again, and showing the window needs no timer.
  resource.window_shown();
  resource.used();
  EXPECT_EQ(r.calls.back(), "load");
  EXPECT_TRUE(resource.loaded());
}

TEST(OnDemandResource, UsedWhileHiddenIsReleasedLater) {
  Recorder r;
  OnDemandResource resource = r.make();
  resource.used();
  EXPECT_EQ(r.calls, (std::vector<std::string>{"load", "arm"}));
  resource.release_timer_fired();
  EXPECT_EQ(r.calls.back(), "release");
  // More hide reports than shows (a window hidden twice) never count below none.
  resource.window_hidden();
  resource.window_shown();
  resource.used();
  EXPECT_EQ(r.calls.back(), "load");
}

}  // namespace
}  // namespace velmora
