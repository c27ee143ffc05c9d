/*
 * Checks how the engine's permission requests are matched with the reports that frames made before
 * them, and which origin is named as the asker. The main test replays each case's steps in order
 * on its own PermissionAskers and compares the result at each Request; the other steps just change
 * the state that later requests depend on. Smaller tests cover pages without an origin, open
 * reports of other origins, and the text keys of the calls.
 */
#include "web/permission_askers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// A failing comparison shows who was named, and how sure.
void PrintTo(const Asker& asker, std::ostream* out);
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand outside the unnamed
// namespace below.
void PrintTo(const Asker& asker, std::ostream* out) {
  *out << asker.origin << (asker.certainty == AskerCertainty::Known ? " (known)" : " (unsure)");
}

namespace {

// The page's address, and the origins of its own frames and of a widget's.
constexpr char kPage[] = "https://workspace.example/app?x=1";
// Must stay the origin of kPage, without path and query, or the cases in which the page itself
// asks would name a stranger.
constexpr char kPageFrame[] = "https://workspace.example";
constexpr char kFrame[] = "https://widget.example";
constexpr auto kMedia = PermissionCall::Media;
constexpr auto kNotifications = PermissionCall::Notifications;

Asker known(std::string origin) {
  return Asker{std::move(origin), AskerCertainty::Known};
}
// The origin is the page's even when a widget's report caused the doubt: without a clear match,
// the page is named and marked unsure.
Asker unsure() {
  return Asker{"https://workspace.example", AskerCertainty::Unsure};
}

// What happens in a view, in the order the window hears of it.
struct Asked {
  // Number by which a later Settled refers to this report; each case gives its reports different
  // numbers.
  std::uint64_t report;
  PermissionCall call;
  std::string frame_origin;
};
struct Settled {
  std::uint64_t report;
};
// An engine request for `call`, and who the window must say made it.
struct Request {
  PermissionCall call;
  Asker expected;
};
// Carries no data; it is a type of its own so that Step can hold it.
struct PageChanged {};
using Step = std::variant<Asked, Settled, Request, PageChanged>;

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Doubt outlasts the request that raised it. In the case where a frame keeps its report open,
// reports 1 (widget) and 2 (page) are both open, so the first request is unsure. Settling 2 leaves
// 1 open, and after report 3 the next request could again belong to either origin.
TEST(PermissionAskers, NamesTheFrameThatAskedOnlyWhenTheReportsLeaveNoDoubt) {
  const std::vector<Case> cases = {
      {"a frame of another site is named by its own origin",
       {Asked{1, kMedia, kFrame}, Request{kMedia, known("https://widget.example")}}},
      {"the page's own request names the page",
       {Asked{1, kMedia, kPageFrame}, Request{kMedia, known("https://workspace.example")}}},
      {"requests take the reports in order",
       {Asked{1, kMedia, kPageFrame}, Asked{2, kNotifications, kFrame},
        Request{kNotifications, known("https://widget.example")},
        Request{kMedia, known("https://workspace.example")}}},
      {"the same frame asking twice",
       {Asked{1, kMedia, kFrame}, Asked{2, kMedia, kFrame},
        Request{kMedia, known("https://widget.example")},
        Request{kMedia, known("https://widget.example")}}},
      {"a request without a report is not named for sure, nor are later ones",
       {Request{kMedia, unsure()}, Asked{1, kMedia, kPageFrame}, Request{kMedia, unsure()}}},
      {"a request without a report leaves other families named",
       {Request{kMedia, unsure()}, Asked{1, kNotifications, kFrame},
        Request{kNotifications, known("https://widget.example")}}},
      {"a report whose call ended without a request is not matched later",
       {Asked{1, kMedia, kPageFrame}, Settled{1}, Request{kMedia, unsure()}}},
      {"open reports of different origins leave the asker open, then and later",
       {Asked{1, kMedia, kFrame}, Asked{2, kMedia, kPageFrame}, Request{kMedia, unsure()},
        Request{kMedia, unsure()}}},
      {"a frame that kept its report open cannot be confused with the page",
       {Asked{1, kMedia, kFrame}, Asked{2, kMedia, kPageFrame}, Request{kMedia, unsure()},
        Settled{2}, Asked{3, kMedia, kPageFrame}, Request{kMedia, unsure()}}},
      {"a frame whose origin is opaque is not named, and casts no doubt on later ones",
       {Asked{1, kMedia, "null"}, Request{kMedia, unsure()}, Asked{2, kMedia, kFrame},
        Request{kMedia, known("https://widget.example")}}},
      {"nor is one whose origin could not be read",
       {Asked{1, kMedia, ""}, Request{kMedia, unsure()}}},
      {"a port is part of the origin",
       {Asked{1, kMedia, "https://widget.example:8443"}, Asked{2, kMedia, kFrame},
        Request{kMedia, unsure()}}},
      {"settling an unknown or used report changes nothing",
       {Asked{1, kMedia, kFrame}, Settled{7}, Request{kMedia, known("https://widget.example")},
        Settled{1}, Asked{2, kMedia, kPageFrame},
        Request{kMedia, known("https://workspace.example")}}},
      {"a new page forgets the reports and the doubt of the one before",
       {Asked{1, kMedia, kFrame}, Request{kMedia, known("https://widget.example")},
        Request{kMedia, unsure()}, Asked{2, kMedia, kFrame}, PageChanged{},
        Request{kMedia, unsure()}, PageChanged{}, Asked{3, kMedia, kFrame},
        Request{kMedia, known("https://widget.example")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so neither reports nor doubt leak into the next one.
    PermissionAskers askers;
    int request = 0;
    for (const Step& step : c.steps) {
      if (const auto* asked = std::get_if<Asked>(&step)) {
        askers.asked(asked->report, asked->call, asked->frame_origin);
      } else if (const auto* settled = std::get_if<Settled>(&step)) {
        askers.settled(settled->report);
      } else if (const auto* made = std::get_if<Request>(&step)) {
        // Counts requests from 1 within the case, leaving out the other steps, so a failure tells
        // which of several equal requests went wrong.
        SCOPED_TRACE("request " + std::to_string(++request));
        EXPECT_EQ(askers.attribute(made->call, kPage), made->expected);
      } else {
        // PageChanged is the one alternative left here; another type added to Step needs a branch
        // of its own, or it would run as a page change.
        askers.page_changed();
      }
    }
  }
}

// The widget's report is open and has a proper origin, yet nobody is named, because the page's
// address yields no origin.
TEST(PermissionAskers, APageWithoutAnOriginHasNobodyToName) {
  PermissionAskers askers;
  askers.asked(1, kMedia, kFrame);
  EXPECT_EQ(askers.attribute(kMedia, "about:blank"), std::nullopt);
  EXPECT_EQ(askers.attribute(kMedia, ""), std::nullopt);
}

TEST(PermissionAskers, TellsWhetherAnotherOriginHasAnOpenReport) {
  PermissionAskers askers;
  EXPECT_FALSE(askers.open_for_others(kMedia, "https://workspace.example"));
  askers.asked(1, kMedia, kPageFrame);
  EXPECT_FALSE(askers.open_for_others(kMedia, "https://workspace.example"));
  // A report for notifications does not count for media, so the answer stays false until report 3.
  askers.asked(2, kNotifications, kFrame);
  EXPECT_FALSE(askers.open_for_others(kMedia, "https://workspace.example"));
  askers.asked(3, kMedia, kFrame);
  EXPECT_TRUE(askers.open_for_others(kMedia, "https://workspace.example"));
  EXPECT_TRUE(askers.open_for_others(kMedia, "https://widget.example"));
  // With the page's report gone, the widget's own report 3 is the one left for media, and it is no
  // other origin to the widget.
  askers.settled(1);
  EXPECT_FALSE(askers.open_for_others(kMedia, "https://widget.example"));
  // An opaque origin counts as another one here, although attribute() does not name it.
  askers.asked(4, kMedia, "null");
  EXPECT_TRUE(askers.open_for_others(kMedia, "https://widget.example"));
}

// "microphone" is a kind in the permission store's file, but no call key: a call for it comes
// under Media.
TEST(PermissionCallKey, RoundTripsAndRejectsUnknownKeys) {
  for (PermissionCall call :
       {PermissionCall::Notifications, PermissionCall::Media, PermissionCall::Geolocation}) {
    EXPECT_EQ(permission_call_from_key(permission_call_key(call)), call);
  }
  EXPECT_EQ(permission_call_from_key("microphone"), std::nullopt);
  EXPECT_EQ(permission_call_from_key(""), std::nullopt);
}

}  // namespace
}  // namespace velmora
