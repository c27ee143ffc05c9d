// Base64 and RFC 3339, the two text formats the update client reads from
// outside with its own fixed errors.

#include <gtest/gtest.h>

#include "update/base64.h"
#include "update/rfc3339.h"

namespace velmora {
namespace {

// `decoded_or_error` is the decoded text when `valid`, else the whole error message. It is
// compared as a C string, so a decoded text with a zero byte cannot be put in this table.
struct Base64Case {
  const char* text;
  const char* decoded_or_error;
  bool valid;
};

class Base64Decode : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decode, DecodesOrGivesTheFixedText) {
  const auto& c = GetParam();
  const auto decoded = base64_decode(c.text);
  if (c.valid) {
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.decoded_or_error);
  } else {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.decoded_or_error);
  }
}

// "QR==" shows the stray bits: Q is 010000 and R is 010001, so the first eight bits give "A" and
// 0001 is left over, where "QQ==" leaves 0000. In "QUJDR===" the reported length, 8, includes the
// padding. The byte C3 is reported as 195, so symbols are read as unsigned. Offsets count from
// zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    testing::Values(
        Base64Case{"", "", true}, Base64Case{"QQ==", "A", true}, Base64Case{"QUI=", "AB", true},
        Base64Case{"QUJD", "ABC", true}, Base64Case{"+/+/", "\xFB\xFF\xBF", true},
        // Outside the alphabet: the character's code and its offset.
        Base64Case{"QU*D", "Invalid symbol 42, offset 2.", false},
        Base64Case{"QUJD\n", "Invalid symbol 10, offset 4.", false},
        Base64Case{"QUJ-", "Invalid symbol 45, offset 3.", false},
        Base64Case{"QU\xC3\xA9", "Invalid symbol 195, offset 2.", false},
        // Padding in the middle is a misplaced symbol.
        Base64Case{"QQ==QUJD", "Invalid symbol 61, offset 2.", false},
        Base64Case{"QQ==\n", "Invalid symbol 10, offset 4.", false},
        // A lone symbol holds no whole byte.
        Base64Case{"Q", "Invalid input length: 1", false},
        Base64Case{"QUJDR", "Invalid input length: 5", false},
        Base64Case{"QUJDR===", "Invalid input length: 8", false},
        // Stray bits in the last symbol.
        Base64Case{"QR==", "Invalid last symbol 82, offset 1.", false},
        Base64Case{"QUJ=", "Invalid last symbol 74, offset 2.", false},
        // Padding missing, short or too long.
        Base64Case{"QQ", "Invalid padding", false}, Base64Case{"QQ=", "Invalid padding", false},
        Base64Case{"QUI", "Invalid padding", false}, Base64Case{"QUI==", "Invalid padding", false},
        Base64Case{"QUJD=", "Invalid padding", false}, Base64Case{"=", "Invalid padding", false}));

// A row checks only whether the text is accepted, or the exact error. The values read are checked
// in ReadsEveryField.
struct DateCase {
  const char* text;
  const char* error;  // Null when valid.
};

class Rfc3339Parse : public testing::TestWithParam<DateCase> {};

TEST_P(Rfc3339Parse, AcceptsOnlyFullDateTimes) {
  const auto parsed = parse_rfc3339(GetParam().text);
  if (!GetParam().error) {
    EXPECT_TRUE(parsed) << parsed.error().message();
  } else {
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), GetParam().error);
  }
}

// The accepted rows include a leap second (23:59:60), lower case "t" and "z", and a fraction of
// twelve digits, more than nanoseconds can hold. February 29 is valid in 2024 and refused in 2023.
// In "+0300" the sign is at offset 19, so the missing colon is noticed at 22.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc3339Parse,
    testing::Values(
        DateCase{"2024-05-01T12:30:00Z", nullptr}, DateCase{"2024-05-01t12:30:00z", nullptr},
        DateCase{"2024-02-29T00:00:00+00:00", nullptr}, DateCase{"2016-12-31T23:59:60Z", nullptr},
        DateCase{"2024-05-01T09:30:00.123456789123-03:00", nullptr},
        DateCase{"", "the input is empty"},
        DateCase{"2024-05-01", "premature end of input: a time of day must follow the date"},
        DateCase{
            "2024-05-01 12:30:00Z",
            "invalid character at offset 10: expected 'T' between the date and the time of day"},
        DateCase{"2024-05-01T12:30:00", "premature end of input: the offset from UTC is missing"},
        DateCase{"2024-05-01T12:30Z",
                 "invalid character at offset 16: expected ':' before the second"},
        DateCase{"2024-05-01T12:30:00+0300",
                 "invalid character at offset 22: expected ':' in the offset"},
        DateCase{"2024-05-01T12:30:00.Z", "the fraction of a second has no digits"},
        DateCase{"2023-02-29T00:00:00Z", "the day is out of range"},
        DateCase{"2024-13-01T00:00:00Z", "the month is out of range"},
        DateCase{"2024-04-31T00:00:00Z", "the day is out of range"},
        DateCase{"2024-05-01T24:00:00Z", "the hour is out of range"},
        DateCase{"2024-05-01T12:60:00Z", "the minute is out of range"},
        DateCase{"2024-05-01T12:00:00+24:00", "the offset hour is out of range"},
        DateCase{"2024-05-01T12:00:00Z ", "trailing input at offset 20"},
        DateCase{"24-05-01T12:00:00Z", "invalid character in the year at offset 2"}));

TEST(Rfc3339Parse, ReadsEveryField) {
  const auto parsed = parse_rfc3339("2024-05-01T09:30:15.25-03:30");
  ASSERT_TRUE(parsed);
  // The fraction .25 becomes 250000000 nanoseconds. The offset is in minutes and its sign covers
  // both parts: -(3 * 60 + 30) = -210. The hour stays 9, as the fields are kept in local time and
  // not moved to UTC.
  EXPECT_EQ(*parsed, (DateTime{2024, 5, 1, 9, 30, 15, 250000000, -210}));
}

}  // namespace
}  // namespace velmora
