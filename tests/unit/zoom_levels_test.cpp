/*
 * Checks the zoom steps, the JSON text that stores a level, and the facility that loads and
 * remembers it. The step functions are tested on plain numbers, while the facility runs against
 * real folders and files. A level has to survive from one facility object to the next through the
 * file, and unusable files fall back to the default.
 */
#include "web/zoom_levels.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "web/zoom_facility.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(ZoomSteps, MoveToTheNeighbouringStepAndStopAtTheEnds) {
  struct Case {
    double from, in, out;
  };
  // Each row gives a start level, then the results of zoom_in and zoom_out. For 1.0999999999 the
  // first must be 1.25, not 1.1, because the level already counts as the 1.1 step.
  const Case cases[] = {
      {1.0, 1.1, 0.9},
      {0.67, 0.75, 0.5},
      // A level a float computation left a hair off a step is that step.
      {1.0999999999, 1.25, 1.0},
      // Between two steps: the nearer one in that direction.
      {1.3, 1.5, 1.25},
      {0.5, 0.67, 0.5},
      {3.0, 3.0, 2.5},
      // A level from outside the range comes back into it.
      {10.0, 3.0, 3.0},
      {0.1, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(zoom_in(c.from), c.in) << c.from;
    EXPECT_DOUBLE_EQ(zoom_out(c.from), c.out) << c.from;
  }
}

TEST(ZoomSteps, WalkFromSmallestToLargestAndBackThroughTheSameSteps) {
  // Both walks end only if every call moves on to another step. The vectors are compared exactly,
  // so both directions must return identical doubles, not merely close ones.
  std::vector<double> up{kSmallestZoom};
  while (up.back() < kLargestZoom) up.push_back(zoom_in(up.back()));
  std::vector<double> down{kLargestZoom};
  while (down.back() > kSmallestZoom) down.push_back(zoom_out(down.back()));
  std::reverse(down.begin(), down.end());
  EXPECT_EQ(up, down);
  EXPECT_NE(std::find(up.begin(), up.end(), kDefaultZoom), up.end());
}

TEST(ZoomFile, ReadsTheLevelAndRejectsAnythingElse) {
  EXPECT_DOUBLE_EQ(*parse_zoom_file(R"({"workspace": 1.25})"), 1.25);
  EXPECT_DOUBLE_EQ(*parse_zoom_file(R"({ "other": "x", "workspace": 2 })"), 2.0);
  EXPECT_DOUBLE_EQ(*parse_zoom_file(serialize_zoom_file(0.67)), 0.67);
  // 0.49 and 3.01 lie just outside the accepted range, and 1e400 is too large for a double.
  for (const char* bad :
       {"", "1.25", "[1.25]", "{}", R"({"workspace": "1.25"})", R"({"workspace": null})",
        R"({"workspace": 0})", R"({"workspace": -1})", R"({"workspace": 0.49})",
        R"({"workspace": 3.01})", R"({"workspace": 1e400})", R"({"workspace": 1.25} x)",
        R"({"workspace": 1.25)"}) {
    EXPECT_FALSE(parse_zoom_file(bad)) << bad;
  }
}

class ZoomFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep parallel runs apart. The folder is only cleared here, not
    // created, so a test can start without one.
    folder =
        fs::temp_directory_path() /
        ("zoom-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         "-" + std::to_string(getpid()));
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  void write_file(std::string_view text) {
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // any load.
    std::ofstream(folder / kZoomFileName) << text;
  }

  fs::path folder;
};

TEST_F(ZoomFacilityTest, ALevelRememberedComesBackInTheNextRun) {
  ZoomFacility first(posix::make_folders(), posix::make_file_replacer());
  first.load(folder / "config");
  EXPECT_DOUBLE_EQ(first.level(), kDefaultZoom);
  // Nothing in the test creates "config", so remembering must work from a missing folder. The
  // second call then has to replace an existing file.
  ASSERT_TRUE(first.remember(1.5));
  ASSERT_TRUE(first.remember(1.75));

  // A fresh object shares no memory with the first, so 1.75 can only come from disk.
  ZoomFacility next(posix::make_folders(), posix::make_file_replacer());
  next.load(folder / "config");
  EXPECT_DOUBLE_EQ(next.level(), 1.75);
  // Only the file itself is left: the temporary copies took its name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "config"), fs::directory_iterator()), 1);
}

TEST_F(ZoomFacilityTest, ABadOrMissingFileMeansTheDefaultLevel) {
  for (const char* text : {"{\"workspace\": 9}", "garbage", "{\"workspace\": 1.25"}) {
    write_file(text);
    ZoomFacility facility(posix::make_folders(), posix::make_file_replacer());
    facility.load(folder);
    EXPECT_DOUBLE_EQ(facility.level(), kDefaultZoom) << text;
  }
  // A folder where the file should be.
  fs::remove(folder / kZoomFileName);
  // The regular file had to go first, because a directory cannot be created under a name it
  // occupies.
  fs::create_directories(folder / kZoomFileName);
  ZoomFacility facility(posix::make_folders(), posix::make_file_replacer());
  facility.load(folder);
  EXPECT_DOUBLE_EQ(facility.level(), kDefaultZoom);
}

TEST_F(ZoomFacilityTest, AFailedWriteKeepsTheLevelForThisRun) {
  // A non-empty folder where the file belongs: no rename can replace it.
  fs::create_directories(folder / kZoomFileName / "x");
  ZoomFacility facility(posix::make_folders(), posix::make_file_replacer());
  facility.load(folder);
  // The failure is reported, yet the new level still applies in memory.
  EXPECT_FALSE(facility.remember(2.0));
  EXPECT_DOUBLE_EQ(facility.level(), 2.0);
  // The one entry is the blocking folder itself; its "x" is not counted, and a leftover temporary
  // file would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmora
