/*
 * Checks how window states are turned into JSON text, parsed back and kept on disk. One record,
 * kMain, and its exact text, kMainFile, serve as the reference pair for the serializer, the parser
 * and the file tests. The parser is lenient about white space, key order and unknown keys, but a
 * single bad field makes it reject the whole text. The file tests write through the POSIX file
 * replacer into a folder made for each test, then look at the raw bytes, the number of directory
 * entries and what read_window_state_file returns.
 */
#include "window_state/window_state_file.h"
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Initialized by position: width, height, x, y, prev_x, prev_y, then maximized, visible, decorated
// and fullscreen. Neighbouring fields all differ, so swapping two of them in the serializer or
// parser shows up as a mismatch.
const WindowStateRecord kMain{1280, 720, 100, -20, 40, 50, true, false, true, false};

// Compared byte for byte: two spaces per level, one field per line, and no newline after the last
// brace. It must stay in step with kMain, field by field.
const char* const kMainFile =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1280,\n"
    "    \"height\": 720,\n"
    "    \"x\": 100,\n"
    "    \"y\": -20,\n"
    "    \"prev_x\": 40,\n"
    "    \"prev_y\": 50,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": false,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

TEST(SerializeWindowState, WritesTheExactLayout) {
  EXPECT_EQ(serialize_window_state({{"main", kMain}}), kMainFile);
  EXPECT_EQ(serialize_window_state({}), "{}");

  // The second name contains a quote to exercise escaping, and its record sets only x and y, to
  // the two ends of the signed 32-bit range.
  const std::string two = serialize_window_state(
      {{"main", kMain}, {"out\"ra", WindowStateRecord{.x = -2147483648, .y = 2147483647}}});
  // Dropping the last two characters removes the newline and the closing brace. What remains, up
  // to the brace that ends "main", must be the same whether or not another record follows.
  EXPECT_EQ(two.substr(0, std::string(kMainFile).size() - 2),
            std::string(kMainFile).substr(0, std::string(kMainFile).size() - 2));
  // Covers the comma between records, the escaped quote in the name and the zero width of a record
  // that never set it.
  EXPECT_NE(two.find("  },\n  \"out\\\"ra\": {\n    \"width\": 0,\n"), std::string::npos);
  EXPECT_NE(two.find("    \"x\": -2147483648,\n    \"y\": 2147483647,\n"), std::string::npos);
  EXPECT_EQ(two.back(), '}');
}

TEST(ParseWindowState, ReadsBackWhatItWrote) {
  const WindowStateCache cache = {{"main", kMain}, {"outra", WindowStateRecord{}}};
  EXPECT_EQ(parse_window_state(serialize_window_state(cache)).value(), cache);
}

TEST(ParseWindowState, IsLenientAboutLayout) {
  // The keys stand in exactly the reverse of the written order, so fields must be matched by name.
  const std::string compact =
      "{\"main\":{\"fullscreen\":false,\"decorated\":true,\"visible\":false,\"maximized\":true,"
      "\"prev_y\":50,\"prev_x\":40,\"y\":-20,\"x\":100,\"height\":720,\"width\":1280}}";
  EXPECT_EQ(parse_window_state(compact).value(), (WindowStateCache{{"main", kMain}}));
  // A record may also be an array, in which position alone identifies the field; the order is that
  // of kMain.
  const std::string spread =
      " \r\n\t{ \"main\" :\r\n [ 1280 , 720,100,-20,40,50,true,false,true,false ]\t}\r\n ";
  EXPECT_EQ(parse_window_state(spread).value(), (WindowStateCache{{"main", kMain}}));
  EXPECT_EQ(parse_window_state("{}").value(), WindowStateCache{});
}

TEST(ParseWindowState, SkipsKeysThatNoRecordHas) {
  // The unknown values cover a fraction, nested containers and null. "width" appears again inside
  // "monitor" and as a string in "tags"; neither may count as the record's own key, since a
  // duplicate key is rejected.
  const std::string text =
      "{\"main\":{\"width\":1280,\"height\":720,\"x\":100,\"y\":-20,\"prev_x\":40,"
      "\"prev_y\":50,\"maximized\":true,\"visible\":false,\"decorated\":true,"
      "\"fullscreen\":false,\"zoom\":1.5,\"monitor\":{\"name\":\"HDMI\",\"width\":[1,{}]},"
      "\"tags\":[[],\"width\"],\"note\":null}}";
  EXPECT_EQ(parse_window_state(text).value(), (WindowStateCache{{"main", kMain}}));
}

struct InvalidCase {
  const char* description;
  std::string text;
};

class ParseWindowStateRejects : public testing::TestWithParam<InvalidCase> {};

TEST_P(ParseWindowStateRejects, TheWholeFile) {
  EXPECT_FALSE(parse_window_state(GetParam().text)) << GetParam().text;
}

// A valid record with one field replaced: `field` is its key, `value` its text.
std::string with_field(const std::string& field, const std::string& value) {
  // For example, with_field("width", "-1") yields a "main" object with width -1 and the other nine
  // fields valid. A name that matches no key leaves the record valid, which would make a rejection
  // case fail.
  std::string record = "{";
  const char* keys[] = {"width",  "height",    "x",       "y",         "prev_x",
                        "prev_y", "maximized", "visible", "decorated", "fullscreen"};
  const char* values[] = {"1", "2", "3", "4", "5", "6", "false", "true", "true", "false"};
  for (int i = 0; i < 10; ++i) {
    if (i > 0) record += ",";
    record += "\"" + std::string(keys[i]) + "\":" + (field == keys[i] ? value : values[i]);
  }
  // The second record is always valid, so a parser that merely skipped the bad "main" and kept the
  // rest would be caught.
  return "{\"main\":" + record + "}, \"outra\": [1,2,3,4,5,6,false,true,true,false]}";
}

// The numeric cases sit just past a limit: 4294967296 is 2^32, one more than a width can hold, and
// 2147483648 is 2^31, one more than x can hold. 18446744073709551616 is 2^64, which would wrap to
// an acceptable 0 if the digits were accumulated in 64 bits without an overflow check. Integers
// must be written plainly, so 1.0 and 1e3 fail although their values are whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWindowStateRejects,
    testing::Values(
        InvalidCase{"empty", ""}, InvalidCase{"only blanks", " \n"},
        InvalidCase{"top level array", "[]"}, InvalidCase{"top level number", "1"},
        InvalidCase{"record is a number", "{\"main\":1}"},
        InvalidCase{"record is null", "{\"main\":null}"},
        InvalidCase{"missing key",
                    "{\"main\":{\"width\":1,\"height\":2,\"x\":3,\"y\":4,"
                    "\"prev_x\":5,\"prev_y\":6,\"maximized\":false,"
                    "\"visible\":true,\"decorated\":true}}"},
        InvalidCase{"empty record", "{\"main\":{}}"},
        InvalidCase{"duplicate key",
                    "{\"main\":{\"width\":1,\"width\":1,\"height\":2,\"x\":3,"
                    "\"y\":4,\"prev_x\":5,\"prev_y\":6,\"maximized\":false,"
                    "\"visible\":true,\"decorated\":true,"
                    "\"fullscreen\":false}}"},
        InvalidCase{"array too short", "{\"main\":[1,2,3,4,5,6,false,true,true]}"},
        InvalidCase{"array too long", "{\"main\":[1,2,3,4,5,6,false,true,true,false,0]}"},
        InvalidCase{"array in wrong order", "{\"main\":[false,2,3,4,5,6,1,true,true,false]}"},
        InvalidCase{"array holding an array", "{\"main\":[[1],2,3,4,5,6,false,true,true,false]}"},
        InvalidCase{"width negative", with_field("width", "-1")},
        InvalidCase{"width over 32 bits", with_field("width", "4294967296")},
        InvalidCase{"height over 64 bits", with_field("height", "18446744073709551616")},
        InvalidCase{"x over 31 bits", with_field("x", "2147483648")},
        InvalidCase{"prev_y under 31 bits", with_field("prev_y", "-2147483649")},
        InvalidCase{"width as text", with_field("width", "\"1\"")},
        InvalidCase{"width with a fraction", with_field("width", "1.0")},
        InvalidCase{"width with an exponent", with_field("width", "1e3")},
        InvalidCase{"y as boolean", with_field("y", "true")},
        InvalidCase{"maximized as number", with_field("maximized", "1")},
        InvalidCase{"visible as null", with_field("visible", "null")},
        InvalidCase{"decorated as text", with_field("decorated", "\"true\"")},
        InvalidCase{"fullscreen as object", with_field("fullscreen", "{}")},
        InvalidCase{"text after the object", "{} x"}, InvalidCase{"second object", "{}{}"},
        InvalidCase{"unclosed", "{\"main\":[1,2"}, InvalidCase{"byte order mark", "\xEF\xBB\xBF{}"},
        InvalidCase{"comment", "{} // fim"}),
    [](const testing::TestParamInfo<InvalidCase>& param_info) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
      // descriptions must still differ after the replacement. "x over 31 bits" becomes
      // "x_over_31_bits".
      std::string name;
      for (const char c : std::string(param_info.param.description))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ParseWindowState, AcceptsTheLimitsOfEveryRange) {
  // Each number is the last one its field accepts, next to the rejected cases above. The fifth
  // value, -0, must pass as an integer too.
  const WindowStateCache cache =
      parse_window_state(
          "{\"main\":[4294967295,0,-2147483648,2147483647,-0,0,false,true,true,false]}")
          .value();
  EXPECT_EQ(cache.at("main").width, 4294967295u);
  EXPECT_EQ(cache.at("main").x, -2147483648);
  EXPECT_EQ(cache.at("main").y, 2147483647);
}

// A folder of the test's own, removed afterwards.
class StateFolder : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array; the result
    // is then copied into folder_.
    char pattern[] = "/tmp/velmora-window-state-XXXXXX";
    folder_ = mkdtemp(pattern);
    path_ = folder_ + "/.window-state.json";
  }
  void TearDown() override { fs::remove_all(folder_); }

  [[nodiscard]] std::string file_text() const {
    // Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty
    // string.
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  [[nodiscard]] size_t files_in_folder() const {
    // Hidden names count as well, so a leftover temporary file would raise the number above 1.
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  std::string folder_;
  std::string path_;
};

TEST_F(StateFolder, WriteReplacesTheFileAsAWhole) {
  // The first text is 5002 bytes, far longer than kMainFile, so overwriting in place without
  // truncating would leave a tail of old bytes.
  ASSERT_TRUE(posix::make_file_replacer()->replace(path_, std::string(5000, ' ') + "{}"));
  ASSERT_TRUE(posix::make_file_replacer()->replace(path_, kMainFile));
  EXPECT_EQ(file_text(), kMainFile);
  EXPECT_EQ(files_in_folder(), 1u) << "no temporary file is left behind";
  EXPECT_EQ(read_window_state_file(path_), (WindowStateCache{{"main", kMain}}));
}

TEST_F(StateFolder, AFailedWriteLeavesThePreviousFileIntact) {
  ASSERT_TRUE(posix::make_file_replacer()->replace(path_, kMainFile));

  // The process may write no more than 16 bytes to any file: every longer
  // write fails as it would on a full disk.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = saved;
  // Only the soft limit drops; the hard limit stays, so an unprivileged process can raise it
  // again.
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const Result<void> written =
      posix::make_file_replacer()->replace(path_, serialize_window_state({}) + kMainFile);
  // The limit covers the whole process, so it is lifted before the checks, whose output may itself
  // go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_FALSE(written);
  EXPECT_EQ(file_text(), kMainFile);
  EXPECT_EQ(files_in_folder(), 1u);
}

TEST_F(StateFolder, ReadingGivesNothingForAMissingOrInvalidFile) {
  EXPECT_TRUE(read_window_state_file(path_).empty());
  // One trailing comma after a valid object is enough to make the whole cache come back empty.
  ASSERT_TRUE(posix::make_file_replacer()->replace(path_, std::string(kMainFile) + ","));
  EXPECT_TRUE(read_window_state_file(path_).empty());
  EXPECT_TRUE(read_window_state_file(folder_).empty()) << "a folder is unreadable as a file";
}

}  // namespace
}  // namespace velmora
