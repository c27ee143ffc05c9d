// The two rules both window shells follow after a web view fails: how long to
// wait before starting over, and when an unresponsive renderer is ended.

#include <gtest/gtest.h>

#include <vector>

#include "web/restart_backoff.h"
#include "web/unresponsive_renderer.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

Clock::time_point at(long long ms) {
  return Clock::time_point(milliseconds(ms));
}

TEST(RestartBackoff, FailuresInARowWaitLongerEachTimeUpToTheLongestWait) {
  RestartBackoff backoff;
  const std::vector<long long> expected = {0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
  long long now = 100'000;
  for (size_t i = 0; i < expected.size(); ++i) {
    const milliseconds wait = backoff.failure_at(at(now));
    EXPECT_EQ(wait.count(), expected[i]) << "failure " << i + 1;
    now += wait.count();
    backoff.started_over_at(at(now));
    now += 50;  // The page fails again soon after each start.
  }
}

TEST(RestartBackoff, AFailureLongAfterTheLastStartIsAnsweredAtOnce) {
  struct Case {
    long long quiet_ms;
    long long expected_wait;
  };
  for (const Case& c : {Case{59'999, 1000}, Case{60'000, 0}, Case{3'600'000, 0}}) {
    RestartBackoff backoff;
    backoff.started_over_at(at(0));
    ASSERT_EQ(backoff.failure_at(at(10)).count(), 0);
    backoff.started_over_at(at(10));
    EXPECT_EQ(backoff.failure_at(at(10 + c.quiet_ms)).count(), c.expected_wait)
        << "after " << c.quiet_ms << " ms";
  }
}

TEST(UnresponsiveRenderer, OnlyASustainedRunOfReportsEndsTheRenderer) {
  struct Case {
    const char* name;
    std::vector<long long> reports;
    RendererVerdict last;
  };
  const std::vector<Case> cases = {
      {"one report of a busy moment", {0}, RendererVerdict::Wait},
      {"reports for 25 s", {0, 5000, 10000, 15000, 20000, 25000}, RendererVerdict::Wait},
      {"reports for 30 s", {0, 5000, 10000, 15000, 20000, 25000, 30000}, RendererVerdict::Restart},
      {"a gap over 15 s starts the run again",
       {0, 5000, 10000, 25001, 30000, 35000, 40000},
       RendererVerdict::Wait},
      {"a gap of exactly 15 s keeps the run", {0, 15000, 30000}, RendererVerdict::Restart},
  };
  for (const Case& c : cases) {
    UnresponsiveRenderer renderer;
    RendererVerdict verdict = RendererVerdict::Wait;
    for (long long report : c.reports) verdict = renderer.reported_at(at(report));
    EXPECT_EQ(verdict, c.last) << c.name;
  }
}

TEST(UnresponsiveRenderer, AfterARestartOrAnAnswerANewRunStartsFromNothing) {
  UnresponsiveRenderer renderer;
  for (long long t = 0; t < 30'000; t += 5000)
    ASSERT_EQ(renderer.reported_at(at(t)), RendererVerdict::Wait);
  EXPECT_EQ(renderer.reported_at(at(30'000)), RendererVerdict::Restart);
  EXPECT_EQ(renderer.reported_at(at(35'000)), RendererVerdict::Wait);

  // A run of 25 s that the page ends by answering leaves nothing behind:
  // reports 5 s later start a run of their own.
  renderer.reset();
  for (long long t = 40'000; t < 65'000; t += 5000) {
    ASSERT_EQ(renderer.reported_at(at(t)), RendererVerdict::Wait);
  }
  renderer.reset();
  for (long long t = 70'000; t < 95'000; t += 5000) {
    EXPECT_EQ(renderer.reported_at(at(t)), RendererVerdict::Wait) << t;
  }
}

}  // namespace
}  // namespace velmora
