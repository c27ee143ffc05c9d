/*
 * Tests the functions that turn a name suggested by a download into the name used on disk, and the
 * texts that describe its progress. Most tests hold a table of inputs and exact results, and
 * stream the input into the failure message so that the failing row can be told. The first tests
 * clean one name at a time, the later ones take a clean name and number it, mark it as partial or
 * report sizes. The local utf8 helper builds names from code points, so that whole ranges of
 * characters can be run through the cleaning.
 */
#include "web/download_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>

namespace velmora {
namespace {

TEST(SafeDownloadName, KeepsTheNameInsideTheFolder) {
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"relat\u00f3rio.txt", "relat\u00f3rio.txt"},
      {"../../x", "x"},
      {"a/b/c.pdf", "c.pdf"},
      {"..\\..\\windows\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {".bashrc", "bashrc"},
      {". . .hidden", "hidden"},
      {"  nome com espa\u00e7o.txt  ", "nome com espa\u00e7o.txt"},
      {"fim com ponto.", "fim com ponto"},
      {"linha\nnova\t.txt", "linhanova.txt"},
      {"del\x7f.txt", "del.txt"},
      {"inv\xff\xfe.txt", "inv\ufffd\ufffd.txt"},
  };
  // The expected names fix the order of the cleaning: the text after the last "/" or "\" is taken
  // first, then dots and blanks go from its ends. So "../../x" gives "x", and ". . .hidden" loses
  // its mixed run of dots and blanks in one go. Whatever ends up empty, as "dir/" or ".." does,
  // becomes "download". Each invalid byte turns into its own U+FFFD, so "\xff\xfe" yields two.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
  }
}

// Appends the UTF-8 form of `code`.
std::string utf8(char32_t code) {
  std::string out;
  // The length follows the size of the code point: U+00AD takes two bytes, C2 AD; U+200B takes
  // three, E2 80 8B; U+E0001 takes four, F3 A0 80 81. Surrogates are not filtered out, so callers
  // must pass real characters.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

TEST(SafeDownloadName, DropsInvisibleCharactersThatDisguiseTheName) {
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      // Shown as "notaraj.pdf" with the override kept.
      {"nota\u202Efdp.jar", "notafdp.jar"},
      {"\u2067fatura\u2069.exe", "fatura.exe"},
      {"a\u200B\u200C\u200D\u200E\u200Fb.txt", "ab.txt"},
      {"\uFEFFbom.txt", "bom.txt"},
      {"soft\u00ADhyphen.txt", "softhyphen.txt"},
      {"tag\U000E0041\U000E007F.txt", "tag.txt"},
      // C1 controls go with the C0 ones.
      {"c1\u0085\u009F.txt", "c1.txt"},
      // Invisible characters cannot hide dots that make a name hidden or "..".
      {".\u200B.", "download"},
      {"\u202E.bashrc", "bashrc"},
      {"\u2066\u2069", "download"},
      {"..\u200B/..", "download"},
  };
  // Invisible characters have to go before the dots are looked at. U+202E followed by ".bashrc"
  // must first become ".bashrc" and then "bashrc"; stripping dots first would find none at the
  // front and leave a hidden name behind.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
  }
}

TEST(SafeDownloadName, FormatCharactersAreExactlyUnicodesCategory) {
  // Every range of category Cf, by its first and last character, and the
  // characters right around them, which are kept.
  const char32_t format[] = {0x00AD,  0x0600,  0x0605,  0x061C,  0x06DD,  0x070F,  0x0890,
                             0x0891,  0x08E2,  0x180E,  0x200B,  0x200F,  0x202A,  0x202E,
                             0x2060,  0x2064,  0x2066,  0x206F,  0xFEFF,  0xFFF9,  0xFFFB,
                             0x110BD, 0x110CD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173,
                             0x1D17A, 0xE0001, 0xE0020, 0xE007F};
  const char32_t kept[] = {0x00AC,  0x00AE,  0x0606,  0x061B,  0x200A,  0x2010,  0x2029,
                           0x202F,  0x205F,  0x2065,  0x2070,  0xFEFE,  0xFFFC,  0xFFFD,
                           0x110BE, 0x13440, 0x1D172, 0x1D17B, 0xE0000, 0xE0002, 0xE0080};
  // The character stands between "a" and "b" so that the trimming of the name's ends cannot be
  // what removes it. Both the predicate and its use in the cleaning are checked.
  for (const char32_t code : format) {
    EXPECT_TRUE(is_format_character(code)) << std::hex << static_cast<std::uint32_t>(code);
    EXPECT_EQ(safe_download_name("a" + utf8(code) + "b.txt"), "ab.txt")
        << std::hex << static_cast<std::uint32_t>(code);
  }
  for (const char32_t code : kept) {
    EXPECT_FALSE(is_format_character(code)) << std::hex << static_cast<std::uint32_t>(code);
    // A neighbour added to this list must also be no control character or path separator, because
    // the cleaning has to hand the name back unchanged.
    const std::string name = "a" + utf8(code) + "b.txt";
    EXPECT_EQ(safe_download_name(name), name) << std::hex << static_cast<std::uint32_t>(code);
  }
}

TEST(SafeDownloadName, ShortensLongNamesKeepingExtensionAndWholeCharacters) {
  // The name has 304 bytes. The cut is taken out of the letters before ".pdf", so the result fills
  // the limit exactly and still ends in its extension.
  const std::string long_name = std::string(300, 'a') + ".pdf";
  const std::string shortened = safe_download_name(long_name);
  EXPECT_EQ(shortened.size(), kLongestDownloadName);
  EXPECT_TRUE(shortened.ends_with("a.pdf"));

  // Two-byte characters: a cut in the middle of one would leave invalid UTF-8.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\u00e7";
  const std::string cut = safe_download_name(accents + ".txt");
  // Less than the limit is allowed here, since backing up to a whole character can leave one byte
  // unused. Without the four bytes of ".txt" the length must be even, or half a character was
  // kept.
  EXPECT_LE(cut.size(), kLongestDownloadName);
  EXPECT_TRUE(cut.ends_with("\u00e7.txt"));
  EXPECT_EQ((cut.size() - 4) % 2, 0U);

  // A cut that ends at a dot or a blank inside the name (the part after
  // the last dot is too long to be an extension) does not leave it at the end.
  for (const char inside : {'.', ' '}) {
    // The dot or blank is byte 200 of 300. Getting back exactly the 199 letters shows that the
    // trimming of the end runs again after the cut.
    const std::string name = std::string(199, 'a') + inside + std::string(100, 'b');
    EXPECT_EQ(safe_download_name(name), std::string(199, 'a')) << inside;
  }
}

TEST(NumberedDownloadName, CountsBeforeTheExtension) {
  const struct {
    std::string name;
    unsigned attempt;
    std::string expected;
  } cases[] = {
      {"relat\u00f3rio.txt", 0, "relat\u00f3rio.txt"},
      {"relat\u00f3rio.txt", 1, "relat\u00f3rio (1).txt"},
      {"relat\u00f3rio.txt", 12, "relat\u00f3rio (12).txt"},
      {"LEIA-ME", 2, "LEIA-ME (2)"},
      {"dados.tar.gz", 1, "dados (1).tar.gz"},
      {"v1.2.zip", 1, "v1.2 (1).zip"},
      {"x.", 1, "x. (1)"},
  };
  // Attempt 0 is the plain name; later attempts put the number before the extension.
  // "dados.tar.gz" keeps ".tar.gz" together, whereas "v1.2.zip" splits only at ".zip". A final dot
  // is no extension, so "x." gets the number after it.
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_download_name(c.name, c.attempt), c.expected) << c.name;
  }
}

TEST(PartialDownloadName, DiffersFromTheFinalNameAndFromOtherDownloads) {
  EXPECT_EQ(partial_download_name("a.txt", "k2x9q1"), "a.txt.k2x9q1.part");
  EXPECT_NE(partial_download_name("a.txt", "k2x9q1"), partial_download_name("a.txt", "p0p0p0"));
}

TEST(DownloadProgressText, SaysHowMuchOfHowMuch) {
  EXPECT_EQ(readable_size(0), "0 bytes");
  EXPECT_EQ(readable_size(1), "1 byte");
  EXPECT_EQ(readable_size(999), "999 bytes");
  EXPECT_EQ(readable_size(1500), "1,5 kB");
  // 999,960 bytes are 999.96 kB, which would round to "1000,0 kB" with one decimal, so the text
  // moves up to the next unit. Units count in thousands and the decimal sign is a comma.
  EXPECT_EQ(readable_size(999'960), "1,0 MB");
  EXPECT_EQ(readable_size(12'340'000), "12,3 MB");
  EXPECT_EQ(readable_size(2'000'000'000), "2,0 GB");
  // The percentage is 4.5 of 10 million, 45. It needs a total at least as large as what has
  // arrived; otherwise only the received size is shown.
  EXPECT_EQ(download_progress_text(4'500'000, 10'000'000), "45% \u2014 4,5 MB de 10,0 MB");
  // Size unknown, or the server said less than it sent.
  EXPECT_EQ(download_progress_text(4'500'000, 0), "4,5 MB");
  EXPECT_EQ(download_progress_text(4'500'000, 100), "4,5 MB");
}

}  // namespace
}  // namespace velmora
