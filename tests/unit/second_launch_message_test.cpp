/*
 * Pins down the byte layout that carries a second launch's working directory and arguments: fields
 * joined by bars and closed by one NUL. Encoding is compared with literal bytes, decoding runs
 * through a table of complete and damaged inputs, and a round trip ties the two together. The last
 * test checks which messages reach the callback once decoded.
 */
#include "single_instance/second_launch_message.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::string_literals;

TEST(SecondLaunchObjectNames, AreTheIdentifierWithTheFixedSuffixes) {
  const SecondLaunchObjectNames names = second_launch_object_names("com.solvaren.velmoraia");
  EXPECT_EQ(names.mutex, "com.solvaren.velmoraia-sim");
  EXPECT_EQ(names.window_class, "com.solvaren.velmoraia-sic");
  EXPECT_EQ(names.window_title, "com.solvaren.velmoraia-siw");
}

TEST(EncodeSecondLaunchData, JoinsDirectoryAndArgumentsWithBarsAndEndsWithOneNul) {
  const std::string data =
      encode_second_launch_data("/home/ana", {"/usr/bin/velmora-ia", "--abrir", "ção"});
  // The lengths add up as 9 + 1 + 19 + 1 + 7 + 1 + 5 + 1 = 44, since ç and ã take two bytes each
  // in UTF-8.
  EXPECT_EQ(data, "/home/ana|/usr/bin/velmora-ia|--abrir|ção\0"s);
  // cbData is the size of these bytes: the NUL is counted.
  EXPECT_EQ(data.size(), 44u);
  // The bar after the directory is written even when no argument follows it.
  EXPECT_EQ(encode_second_launch_data("", {}), "|\0"s);
  // A bar inside an argument is not escaped, so these bytes equal those of the two arguments a and
  // b.
  EXPECT_EQ(encode_second_launch_data("/", {"a|b"}), "/|a|b\0"s);
}

// The data needs the s literals: a string built from a plain char pointer would end at the first
// NUL, and the cases with bytes after it would test nothing.
struct DecodeCase {
  const char* description;
  std::string data;  // Exactly cbData bytes.
  SecondLaunch expected;
};

class DecodeSecondLaunchData : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSecondLaunchData, ReadsDirectoryAndArguments) {
  EXPECT_EQ(decode_second_launch_data(GetParam().data), GetParam().expected);
}

// A cut-off sequence counts as one error however many bytes it has: \xE2\x82 becomes a single
// U+FFFD, not two.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeSecondLaunchData,
    testing::Values(
        DecodeCase{"plain",
                   "/home/ana|/usr/bin/velmora-ia|x\0"s,
                   {"/home/ana", {"/usr/bin/velmora-ia", "x"}}},
        DecodeCase{
            "no working directory", "|/usr/bin/velmora-ia\0"s, {"", {"/usr/bin/velmora-ia"}}},
        DecodeCase{"argument with a bar is split",
                   "/w|/bin/v|a|b|c\0"s,
                   {"/w", {"/bin/v", "a", "b", "c"}}},
        DecodeCase{"empty arguments are kept", "/w|/bin/v||\0"s, {"/w", {"/bin/v", "", ""}}},
        DecodeCase{"no bar at all", "/w\0"s, {"/w", {}}},
        DecodeCase{"missing NUL reads all of cbData", "/w|/bin/v"s, {"/w", {"/bin/v"}}},
        DecodeCase{"stops at the first NUL", "/w|/bin/v\0|lixo\0"s, {"/w", {"/bin/v"}}},
        DecodeCase{"cbData shorter than the text", "/w|/bin/vel"s, {"/w", {"/bin/vel"}}},
        DecodeCase{"nothing", ""s, {"", {}}},
        DecodeCase{"invalid UTF-8 is replaced",
                   "/w\xFF|a\xC3|\xE2\x82\0"s,
                   {"/w\uFFFD", {"a\uFFFD", "\uFFFD"}}},
        DecodeCase{"cbData cutting a character in two", "/w|\xC3"s, {"/w", {"\uFFFD"}}}),
    [](const testing::TestParamInfo<DecodeCase>& param_info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
      // "no bar at all" becomes no_bar_at_all. The cast matters because isalnum is undefined for
      // negative char values.
      for (const char c : std::string(param_info.param.description))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(DecodeSecondLaunchData, ReadsBackWhatWasEncoded) {
  // The empty argument travels as two adjacent bars. An argument containing a bar could not be
  // used here, as it would come back split.
  const std::vector<std::string> arguments = {"/opt/velmora-ia/velmora-ia", "--x=1", "", "é"};
  EXPECT_EQ(decode_second_launch_data(encode_second_launch_data("/tmp/pasta", arguments)),
            (SecondLaunch{"/tmp/pasta", arguments}));
}

TEST(HandleCopyData, PassesOnlySecondLaunchMessagesOnAndAnswersEveryMessage) {
  std::vector<SecondLaunch> launches;
  auto record = [&](SecondLaunch launch) { launches.push_back(std::move(launch)); };

  // The first two calls carry the same bytes and only one launch is expected, so the number
  // decides whether record is called. The answer is 1 either way.
  EXPECT_EQ(handle_copy_data(1542, "/w|/bin/v\0"s, record), 1);
  EXPECT_EQ(handle_copy_data(1543, "/w|/bin/v\0"s, record), 1);
  EXPECT_EQ(handle_copy_data(0, ""s, record), 1);

  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0], (SecondLaunch{"/w", {"/bin/v"}}));
}

}  // namespace
}  // namespace velmora
