#include "web/download_names.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
  }
}

TEST(SafeDownloadName, ShortensLongNamesKeepingExtensionAndWholeCharacters) {
  const std::string long_name = std::string(300, 'a') + ".pdf";
  const std::string shortened = safe_download_name(long_name);
  EXPECT_EQ(shortened.size(), kLongestDownloadName);
  EXPECT_TRUE(shortened.ends_with("a.pdf"));

  // Two-byte characters: a cut in the middle of one would leave invalid UTF-8.
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\u00e7";
  const std::string cut = safe_download_name(accents + ".txt");
  EXPECT_LE(cut.size(), kLongestDownloadName);
  EXPECT_TRUE(cut.ends_with("\u00e7.txt"));
  EXPECT_EQ((cut.size() - 4) % 2, 0U);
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
  EXPECT_EQ(readable_size(999'960), "1,0 MB");
  EXPECT_EQ(readable_size(12'340'000), "12,3 MB");
  EXPECT_EQ(readable_size(2'000'000'000), "2,0 GB");
  EXPECT_EQ(download_progress_text(4'500'000, 10'000'000), "45% \u2014 4,5 MB de 10,0 MB");
  // Size unknown, or the server said less than it sent.
  EXPECT_EQ(download_progress_text(4'500'000, 0), "4,5 MB");
  EXPECT_EQ(download_progress_text(4'500'000, 100), "4,5 MB");
}

}  // namespace
}  // namespace velmora
