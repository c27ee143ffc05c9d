#include "base/text.h"

#include <gtest/gtest.h>

namespace velmora::text {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(utf8_lossy("abc"), "abc");
  EXPECT_EQ(utf8_lossy("\xC3\xA7"), "\u00e7");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\ufffd"
            "b");
  // A truncated three-byte sequence is one replacement, not two.
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\ufffd");
  // Overlong forms and surrogates are invalid.
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\ufffd\ufffd");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\ufffd\ufffd\ufffd");
  EXPECT_EQ(utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TrimUnicodeWhitespace, TrimsOnlyWhiteSpaceProperty) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n x y \r"), "x y");
  EXPECT_EQ(trim_unicode_whitespace("\u3000\u2009x\u00a0\u205f"), "x");
  EXPECT_EQ(trim_unicode_whitespace("\u200bx"), "\u200bx");
  EXPECT_EQ(trim_unicode_whitespace("\u0085"), "");
  // Invalid bytes at the edges are content, not white space.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
}

}  // namespace
}  // namespace velmora::text
