// Staging of verified packages: single files, real zip archives made at test
// time, and archives crafted to escape the staging folder or lie about
// themselves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>

#include "support/update_test_support.h"
#include "update/staging.h"

namespace velmora {
namespace {

using namespace update_test;
using testing::HasSubstr;
using testing::StartsWith;

// Takes a view with its length, so zero bytes inside the text are kept.
std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The length is given because the text holds a zero byte: a plain literal would end after
// "MZ\x90". It is 5 bytes of header and 13 of text.
const std::string kSetupProgram = std::string("MZ\x90\x00\x03setup program", 18);
// Eight signature bytes of the compound file format that MSI packages use, then eight of text.
const std::string kMsiPackage = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1msi body", 16);
// An ar archive whose first member is debian-binary, as every .deb starts.
const std::string kDebianPackage =
    "!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n";

// Folders are listed as well as files, so an empty staging folder left behind also counts as an
// entry.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) out.push_back(entry.path());
  return out;
}

// Test inputs go into work_ and stage_package is pointed at temp_. Keeping them apart is what lets
// a test demand that temp_ is empty after a refusal.
class Staging : public testing::Test {
 protected:
  // The system is a value in the request, so the rules for Windows and for Linux can both be
  // tested on one machine. Name and version reappear in the names of the staged folder and file.
  StagingRequest request(OperatingSystem system) const {
    return StagingRequest{temp_.path().string(), "VELMORA IA", "5.6.0", system};
  }

  // A zip made by python's zipfile from the entries; see update_make_zip.py.
  std::vector<uint8_t> make_zip(const nlohmann::json& entries) {
    // The counter goes up here and is only read on the next line, so a spec and its archive share
    // a number: spec1.json and archive1.zip.
    const fs::path spec = work_ / ("spec" + std::to_string(++zips_) + ".json");
    const fs::path zip = work_ / ("archive" + std::to_string(zips_) + ".zip");
    write_file(spec, entries.dump());
    run_or_throw({python(), (fs::path(VELMORA_FIXTURES_DIR) / "update_make_zip.py").string(),
                  zip.string(), spec.string()});
    return read_bytes(zip);
  }

  // The staging folder's parent holds nothing after a refused package.
  void expect_nothing_written() const {
    // An entry "../evil.exe" would land right here, next to the staging folder. The two checks
    // below look in places an entry could reach by climbing elsewhere or by an absolute path.
    EXPECT_TRUE(entries_of(temp_.path()).empty());
    EXPECT_FALSE(fs::exists(work_.path() / "evil.exe"));
    EXPECT_FALSE(fs::exists("/evil.exe"));
  }

  TempFolder work_;
  TempFolder temp_;  // Stands for the user's temporary folder.
  // Keeps the files apart when one test makes several archives.
  int zips_ = 0;
};

TEST_F(Staging, SetupProgramAndMsiAreWrittenUnderFixedNames) {
  const auto setup = stage_package(bytes_of(kSetupProgram), request(OperatingSystem::Windows));
  ASSERT_TRUE(setup) << setup.error().message();
  EXPECT_EQ(setup->kind, PackageKind::SetupProgram);
  EXPECT_EQ(setup->form, StagedForm::SingleFile);
  const std::string folder_name = fs::path(setup->folder).filename().string();
  const std::string prefix = "VELMORA IA-5.6.0-updater-";
  // An ASSERT, because the substr calls below throw when the name is shorter than the prefix. The
  // prefix has 25 characters, so the whole name has 31.
  ASSERT_EQ(folder_name.size(), prefix.size() + 6) << folder_name;
  EXPECT_EQ(folder_name.substr(0, prefix.size()), prefix);
  // isalnum is undefined for negative values other than EOF, and char may be signed, hence the
  // cast.
  for (const char c : folder_name.substr(prefix.size()))
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << folder_name;
  EXPECT_EQ(fs::path(setup->folder).parent_path(), temp_.path());
  EXPECT_EQ(setup->path, (fs::path(setup->folder) / "VELMORA IA-5.6.0-installer.exe").string());
  EXPECT_EQ(read_file(setup->path), kSetupProgram);

  // Same name, version and parent as the first package, whose folder still exists. The six varying
  // characters are what keeps the two apart.
  const auto msi = stage_package(bytes_of(kMsiPackage), request(OperatingSystem::Windows));
  ASSERT_TRUE(msi) << msi.error().message();
  EXPECT_EQ(msi->kind, PackageKind::MsiPackage);
  EXPECT_EQ(fs::path(msi->path).filename(), "VELMORA IA-5.6.0-installer.msi");
  // Each staging has a folder of its own.
  EXPECT_NE(msi->folder, setup->folder);
}

TEST_F(Staging, DebianPackageOnLinux) {
  const auto deb = stage_package(bytes_of(kDebianPackage), request(OperatingSystem::Linux));
  ASSERT_TRUE(deb) << deb.error().message();
  EXPECT_EQ(deb->kind, PackageKind::DebianPackage);
  EXPECT_EQ(fs::path(deb->path).filename(), "VELMORA IA-5.6.0-installer.deb");
  EXPECT_EQ(read_file(deb->path), kDebianPackage);
}

TEST_F(Staging, UnknownOrForeignFormatsAreRefusedBeforeWriting) {
  struct Case {
    std::string bytes;
    OperatingSystem system;
  };
  // The first three rows hold packages that are accepted on the other system, so the format alone
  // does not decide. "M" and "PK\x03" stop one byte short of the signatures "MZ" and "PK\x03\x04".
  const std::vector<Case> cases = {
      {kSetupProgram, OperatingSystem::Linux},
      {kMsiPackage, OperatingSystem::Linux},
      {kDebianPackage, OperatingSystem::Windows},
      {"#!/bin/sh\necho hi\n", OperatingSystem::Linux},
      {"", OperatingSystem::Windows},
      {"M", OperatingSystem::Windows},
      {"PK\x03", OperatingSystem::Windows},
      // An ar archive that is not a Debian package.
      {"!<arch>\nlibfoo.o/       0           0     0     644     4         `\nabc\n",
       OperatingSystem::Linux},
  };
  for (const auto& c : cases) {
    const auto staged = stage_package(bytes_of(c.bytes), request(c.system));
    ASSERT_FALSE(staged) << c.bytes;
    EXPECT_EQ(staged.error().message(), "invalid updater binary format");
  }
  expect_nothing_written();
}

TEST_F(Staging, ZipIsUnpackedWithItsFoldersAndTheTopLevelInstallerIsUsed) {
  // The nested program comes before the top-level one, so taking the first .exe in the archive
  // would fail this test. "docs/" is a folder entry and has no data. "stored" puts one entry in
  // uncompressed, next to compressed ones.
  const auto zip = make_zip(nlohmann::json::array({
      {{"name", "docs/"}},
      {{"name", "docs/readme.txt"}, {"data", "leia-me"}},
      {{"name", "nested/other.exe"}, {"data", "MZ nested"}},
      {{"name", "VELMORA IA_5.6.0_x64-setup.exe"}, {"data", "MZ top"}, {"stored", true}},
  }));
  const auto staged = stage_package(zip, request(OperatingSystem::Windows));
  ASSERT_TRUE(staged) << staged.error().message();
  EXPECT_EQ(staged->form, StagedForm::Unpacked);
  EXPECT_EQ(staged->kind, PackageKind::SetupProgram);
  EXPECT_EQ(fs::path(staged->path).filename(), "VELMORA IA_5.6.0_x64-setup.exe");
  EXPECT_EQ(read_file(staged->path), "MZ top");
  EXPECT_EQ(read_file(fs::path(staged->folder) / "docs/readme.txt"), "leia-me");
  EXPECT_EQ(read_file(fs::path(staged->folder) / "nested/other.exe"), "MZ nested");
}

TEST_F(Staging, ZipWithMsiOrDeb) {
  // The data "x" is no MSI content: inside an archive the kind comes from the file's extension,
  // while a bare package is known by its first bytes.
  const auto msi =
      stage_package(make_zip(nlohmann::json::array({{{"name", "setup.msi"}, {"data", "x"}}})),
                    request(OperatingSystem::Windows));
  ASSERT_TRUE(msi) << msi.error().message();
  EXPECT_EQ(msi->kind, PackageKind::MsiPackage);

  const auto deb =
      stage_package(make_zip(nlohmann::json::array(
                        {{{"name", "velmora-ia_5.6.0_amd64.deb"}, {"data", kDebianPackage}}})),
                    request(OperatingSystem::Linux));
  ASSERT_TRUE(deb) << deb.error().message();
  EXPECT_EQ(deb->kind, PackageKind::DebianPackage);
  EXPECT_EQ(read_file(deb->path), kDebianPackage);
}

TEST_F(Staging, ExtensionTestIsCaseSensitive) {
  // Each entry misses by one thing: extensions in capitals or mixed case, a program in a
  // subfolder, and a name with nothing before ".exe".
  const auto zip = make_zip(nlohmann::json::array({
      {{"name", "SETUP.EXE"}, {"data", "MZ"}},
      {{"name", "Setup.Msi"}, {"data", "x"}},
      {{"name", "sub/setup.exe"}, {"data", "MZ"}},
      {{"name", ".exe"}, {"data", "MZ"}},
  }));
  const auto staged = stage_package(zip, request(OperatingSystem::Windows));
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "binary for the current target not found in the archive");
  // The archive itself is sound here. It is refused only for lack of an installer, and still no
  // folder may stay behind.
  EXPECT_TRUE(entries_of(temp_.path()).empty());
  // A Windows installer inside a zip is no installer for the Linux shell.
  const auto on_linux =
      stage_package(make_zip(nlohmann::json::array({{{"name", "setup.exe"}, {"data", "MZ"}}})),
                    request(OperatingSystem::Linux));
  ASSERT_FALSE(on_linux);
  EXPECT_EQ(on_linux.error().message(), "binary for the current target not found in the archive");
}

// The parameter is the name of the archive's second entry, written into the zip as it stands.
class EscapingEntry : public Staging, public testing::WithParamInterface<const char*> {};

TEST_P(EscapingEntry, IsRefusedAndNothingIsWritten) {
  // A good installer comes first, so a refusal cannot be a missing binary.
  const auto zip = make_zip(nlohmann::json::array({
      {{"name", "setup.exe"}, {"data", "MZ"}},
      {{"name", GetParam()}, {"data", "MZ evil"}},
  }));
  const auto staged = stage_package(zip, request(OperatingSystem::Windows));
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(),
            "invalid Zip archive: entry `" + std::string(GetParam()) +
                "` does not name a path inside the archive (absolute paths, \"..\", backslashes "
                "and drive letters are refused)");
  expect_nothing_written();
}

// Some of these would stay inside the folder, such as "./evil.exe" and "docs//evil.exe", and are
// refused all the same: a name must be plain, not merely harmless once resolved. "docs\\evil.exe"
// and "C:evil.exe" are ordinary file names on Linux but paths on Windows, so the rule must not
// depend on the system that runs it.
INSTANTIATE_TEST_SUITE_P(Cases, EscapingEntry,
                         testing::Values("../evil.exe", "../../../../../../evil.exe", "/evil.exe",
                                         "docs/../../evil.exe", "..\\evil.exe", "docs\\evil.exe",
                                         "C:/evil.exe", "C:evil.exe", "./evil.exe",
                                         "docs//evil.exe", "docs/.."));

TEST_F(Staging, SymbolicLinkEntriesAreRefused) {
  // For a link the data is its target. Once such a link existed, writing to a path below it would
  // end up in /etc, outside the staging folder.
  const auto zip = make_zip(nlohmann::json::array({
      {{"name", "setup.exe"}, {"data", "MZ"}},
      {{"name", "link"}, {"data", "/etc"}, {"symlink", true}},
  }));
  const auto staged = stage_package(zip, request(OperatingSystem::Windows));
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(),
            "invalid Zip archive: entry `link` is not a plain file or folder (links are refused)");
  expect_nothing_written();
}

TEST_F(Staging, InconsistentArchivesAreRefused) {
  // In these archives the answer to "what is setup.exe" depends on which record is read, so none
  // of the readings is taken.
  const std::vector<nlohmann::json> archives = {
      // One name twice.
      nlohmann::json::array({{{"name", "setup.exe"}, {"data", "MZ one"}},
                             {{"name", "setup.exe"}, {"data", "MZ two"}}}),
      // A file and a folder of one name.
      nlohmann::json::array({{{"name", "setup.exe"}, {"data", "MZ"}}, {{"name", "setup.exe/"}}}),
      // The central directory names another file than the local header.
      nlohmann::json::array(
          {{{"name", "setup.exe"}, {"data", "MZ"}, {"central_name", "other.exe"}}}),
  };
  for (const auto& entries : archives) {
    const auto staged = stage_package(make_zip(entries), request(OperatingSystem::Windows));
    ASSERT_FALSE(staged) << entries.dump();
    // Only the start of the message is fixed here, since the detail differs between the archives.
    EXPECT_THAT(staged.error().message(), StartsWith("invalid Zip archive: ")) << entries.dump();
  }
  expect_nothing_written();
}

TEST_F(Staging, DeclaredSizesThatLieAreRefused) {
  // A stored entry shows its true size of 4000 against the declared 10 without unpacking, while a
  // compressed one shows it only as it is unpacked. So both forms are tried.
  for (const bool stored : {false, true}) {
    const auto zip = make_zip(nlohmann::json::array({
        {{"name", "setup.exe"},
         {"data", std::string(4000, 'M')},
         {"stored", stored},
         {"declared_size", 10}},
    }));
    const auto staged = stage_package(zip, request(OperatingSystem::Windows));
    ASSERT_FALSE(staged) << "stored " << stored;
    EXPECT_THAT(staged.error().message(), StartsWith("invalid Zip archive: "));
  }
  // The opposite lie: 8 bytes of data that claim to be 100000.
  const auto larger = make_zip(nlohmann::json::array({
      {{"name", "setup.exe"}, {"data", "MZ short"}, {"declared_size", 100000}},
  }));
  const auto staged = stage_package(larger, request(OperatingSystem::Windows));
  ASSERT_FALSE(staged);
  EXPECT_THAT(staged.error().message(), StartsWith("invalid Zip archive: "));
  expect_nothing_written();
}

TEST_F(Staging, DamagedAndEncryptedArchives) {
  auto zip = make_zip(nlohmann::json::array({{{"name", "setup.exe"}, {"data", "MZ"}}}));
  // A zip's directory and its end record stand at the end of the file, so the first half alone has
  // neither.
  zip.resize(zip.size() / 2);
  const auto truncated = stage_package(zip, request(OperatingSystem::Windows));
  ASSERT_FALSE(truncated);
  EXPECT_THAT(truncated.error().message(), StartsWith("invalid Zip archive: "));

  // zip(1) writes traditional PKWARE encryption.
  write_file(work_ / "setup.exe", "MZ secret");
  const fs::path encrypted = work_ / "encrypted.zip";
  // The shell changes folder first so that the entry is called setup.exe, without the path of the
  // temporary folder.
  ASSERT_EQ(run({"sh", "-c",
                 "cd '" + work_.path().string() + "' && zip -q -P senha encrypted.zip setup.exe"}),
            0);
  const auto locked = stage_package(read_bytes(encrypted), request(OperatingSystem::Windows));
  ASSERT_FALSE(locked);
  // "Unsupported" and not "invalid": the archive is well formed, but its entry cannot be read
  // without a password.
  EXPECT_EQ(locked.error().message(), "unsupported Zip archive: entry `setup.exe` is encrypted");
  expect_nothing_written();
}

TEST_F(Staging, RealZipProgramArchive) {
  write_file(work_ / "VELMORA IA.exe", kSetupProgram);
  fs::create_directories(work_ / "lib");
  // A run of one letter packs to a small fraction of its size. Such a ratio is legitimate and must
  // not be refused when the declared size is true.
  write_file(work_ / "lib/data.bin", std::string(100000, 'x'));
  ASSERT_EQ(run({"sh", "-c",
                 "cd '" + work_.path().string() + "' && zip -q -r pkg.zip 'VELMORA IA.exe' lib"}),
            0);
  const auto staged =
      stage_package(read_bytes(work_ / "pkg.zip"), request(OperatingSystem::Windows));
  ASSERT_TRUE(staged) << staged.error().message();
  // An installer from an archive keeps its own name, space included. The fixed "-installer" name
  // is for packages that are a single file.
  EXPECT_EQ(fs::path(staged->path).filename(), "VELMORA IA.exe");
  EXPECT_EQ(read_file(fs::path(staged->folder) / "lib/data.bin"), std::string(100000, 'x'));
}

}  // namespace
}  // namespace velmora
