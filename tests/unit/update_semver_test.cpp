/*
 * Pins the parsing, printing and ordering of semantic versions, including the exact wording of
 * parse errors. One table feeds text to SemanticVersion::parse and compares either the printed
 * version or the error message. A second table parses pairs and checks compare_versions in both
 * directions, so build metadata is shown to take part in the order. The last tests cover equality
 * and the removal of a leading "v", which the parser itself rejects.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The valid flag decides how printed_or_error is read: as the to_string output when true, as the
// error message when false.
struct ParseCase {
  const char* text;
  const char* printed_or_error;
  bool valid;
};

class SemverParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SemverParse, ReadsOrNamesTheFirstFault) {
  const auto& c = GetParam();
  const auto parsed = SemanticVersion::parse(c.text);
  if (c.valid) {
    // ASSERT leaves the test on failure, so the next line never dereferences a result that holds
    // an error.
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->to_string(), c.printed_or_error);
  } else {
    ASSERT_FALSE(parsed) << parsed->to_string();
    EXPECT_EQ(parsed.error().message(), c.printed_or_error);
  }
}

// 18446744073709551615 is the largest unsigned 64-bit value, and one more is reported as too
// large. A leading zero is refused in the version numbers and in an all-digit pre-release
// identifier such as "01", but "0A" and the build identifier "007" pass. Messages show a printable
// character in quotes, while a space or a non-ASCII byte appears in hex: the two-byte sequence C3
// A9 is reported by its first byte, 0xC3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemverParse,
    testing::Values(
        ParseCase{"5.5.4", "5.5.4", true}, ParseCase{"0.0.0", "0.0.0", true},
        ParseCase{"1.2.3-alpha.1+build.007", "1.2.3-alpha.1+build.007", true},
        ParseCase{"1.0.0-0A.is.legal", "1.0.0-0A.is.legal", true},
        ParseCase{"1.0.0+-", "1.0.0+-", true},
        ParseCase{"18446744073709551615.0.0", "18446744073709551615.0.0", true},
        ParseCase{"", "empty string, expected a semantic version", false},
        ParseCase{"5", "unexpected end of input after the major version number", false},
        ParseCase{"5.5", "unexpected end of input after the minor version number", false},
        ParseCase{"5.5.", "unexpected end of input while parsing the patch version number", false},
        ParseCase{"5..4", "unexpected character '.' while parsing the minor version number", false},
        ParseCase{"v5.5.4", "unexpected character 'v' while parsing the major version number",
                  false},
        ParseCase{" 5.5.4", "unexpected character byte 0x20 while parsing the major version number",
                  false},
        ParseCase{"5.5.4 ", "unexpected character byte 0x20 after the patch version number", false},
        ParseCase{"5.5.4.1", "unexpected character '.' after the patch version number", false},
        ParseCase{"5,5.4", "unexpected character ',' after the major version number", false},
        ParseCase{"05.5.4", "invalid leading zero in the major version number", false},
        ParseCase{"5.05.4", "invalid leading zero in the minor version number", false},
        ParseCase{"18446744073709551616.0.0", "the major version number is too large", false},
        ParseCase{"1.2.3-", "empty identifier in the pre-release", false},
        ParseCase{"1.2.3-a..b", "empty identifier in the pre-release", false},
        ParseCase{"1.2.3-a+", "empty identifier in the build metadata", false},
        ParseCase{"1.2.3-01", "invalid leading zero in the pre-release identifier \"01\"", false},
        ParseCase{"1.2.3-a_b", "unexpected character '_' in the pre-release", false},
        ParseCase{"1.2.3+a+b", "unexpected character '+' in the build metadata", false},
        ParseCase{"1.2.3-\xC3\xA9", "unexpected character byte 0xC3 in the pre-release", false}));

// Each pair is strictly increasing: a < b.
struct OrderCase {
  const char* lower;
  const char* higher;
};

class SemverPrecedence : public testing::TestWithParam<OrderCase> {};

TEST_P(SemverPrecedence, OrdersStrictly) {
  const auto a = SemanticVersion::parse(GetParam().lower);
  const auto b = SemanticVersion::parse(GetParam().higher);
  ASSERT_TRUE(a && b);
  // Checking both directions catches a comparison that is not antisymmetric, for example one that
  // returns less whichever side comes first.
  EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less);
  EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater);
}

// The pair of long pre-release numbers has 20 and 21 digits, both beyond 64 bits, so such
// identifiers need a comparison without that limit; comparing them as text would put the 9 above
// the 1. In build metadata numbers also go by value, 2 before 10, and come before letters, 10
// before a.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemverPrecedence,
    testing::Values(
        // The chain from the Semantic Versioning document.
        OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"}, OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
        OrderCase{"1.0.0-alpha.beta", "1.0.0-beta"}, OrderCase{"1.0.0-beta", "1.0.0-beta.2"},
        OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"}, OrderCase{"1.0.0-beta.11", "1.0.0-rc.1"},
        OrderCase{"1.0.0-rc.1", "1.0.0"},
        // Numbers compare as numbers, not text.
        OrderCase{"1.9.0", "1.10.0"}, OrderCase{"2.0.0", "10.0.0"},
        OrderCase{"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
        // Build metadata decides only when precedence finds a tie; none is lowest.
        OrderCase{"5.5.4", "5.5.4+1"}, OrderCase{"5.5.4+1", "5.5.4+2"},
        OrderCase{"5.5.4+2", "5.5.4+10"}, OrderCase{"5.5.4+10", "5.5.4+a"},
        OrderCase{"5.5.4+a", "5.5.4+a.1"}, OrderCase{"5.5.4-rc.1+zzz", "5.5.4"},
        OrderCase{"5.5.4+zzz", "5.5.5-alpha"}));

// Build identifiers may carry leading zeros, so "b.2" and "b.02" both parse and yet must stay
// different. Both operator== and compare_versions have to agree on that; which of the two sorts
// first is not fixed here.
TEST(SemverPrecedence, EqualOnlyWhenEveryPartIsEqual) {
  const auto a = SemanticVersion::parse("1.2.3-rc.1+b.2");
  const auto b = SemanticVersion::parse("1.2.3-rc.1+b.2");
  const auto c = SemanticVersion::parse("1.2.3-rc.1+b.02");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::equal);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_NE(compare_versions(*a, *c), std::strong_ordering::equal);
}

// The whole run of leading "v" characters goes, not just one, and a later "v" stays. A lone "v"
// leaves an empty string, which parse then refuses with its own message for empty input.
TEST(SemverStripLeadingV, RemovesOnlyLowerCaseLeadingVs) {
  EXPECT_EQ(strip_leading_v("vvv5.5.4"), "5.5.4");
  EXPECT_EQ(strip_leading_v("V5.5.4"), "V5.5.4");
  EXPECT_EQ(strip_leading_v("5.5.4-v1"), "5.5.4-v1");
  EXPECT_EQ(strip_leading_v("v"), "");
}

}  // namespace
}  // namespace velmora
