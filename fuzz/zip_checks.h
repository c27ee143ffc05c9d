#pragma once

// The checks that the zip targets share: an archive is unpacked into a fresh
// folder deep inside a folder of this process's own and then staged there;
// afterwards the folders around it must hold nothing new, every file entry
// must have become exactly one plain file of its declared size inside the
// folder, and a failed staging must leave nothing behind.

#include <stdlib.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "update/staging.h"
#include "update/zip_unpack.h"

namespace velmora::fuzz {

namespace fs = std::filesystem;

// root/outer/inner/work/out: an entry that climbed out of `out` would show
// up in one of the folders above it.
struct Sandbox {
  fs::path root;
  fs::path work;
  fs::path out;
};

inline const Sandbox& sandbox() {
  static const Sandbox folders = [] {
    // Under TMPDIR, which scripts/fuzz.sh points at a scratch folder that it
    // removes: libFuzzer ends its process without running exit handlers.
    std::string pattern = (fs::temp_directory_path() / "velmora-zip-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fail("cannot create the fuzz folder");
    Sandbox made{pattern, fs::path(pattern) / "outer" / "inner" / "work", {}};
    made.out = made.work / "out";
    fs::create_directories(made.work);
    return made;
  }();
  return folders;
}

inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

inline void check_nothing_escaped(std::string_view archive) {
  const Sandbox& box = sandbox();
  require(names_in(box.root) == std::vector<std::string>{"outer"},
          "something was written beside the staging folders", archive);
  require(names_in(box.root / "outer") == std::vector<std::string>{"inner"},
          "something was written beside the staging folders", archive);
  require(names_in(box.root / "outer" / "inner") == std::vector<std::string>{"work"},
          "something was written beside the staging folders", archive);
}

inline void empty_folder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

// The archive's entries as libzip lists them, name to declared size.
inline std::map<std::string, zip_uint64_t> declared_entries(std::span<const uint8_t> bytes) {
  std::map<std::string, zip_uint64_t> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (!archive) {
    if (source) zip_source_free(source);
    fail("an archive the unpacker accepted does not open");
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0)
      entries[stat.name] = stat.size;
  }
  zip_discard(archive);
  return entries;
}

// Every file entry is one plain file of its declared size under `out`, every
// folder entry a folder, and there is nothing else but the folders that hold
// them.
inline void check_unpacked(std::span<const uint8_t> bytes, std::string_view archive) {
  const auto entries = declared_entries(bytes);
  size_t files = 0;
  for (const auto& [name, declared_size] : entries) {
    const fs::path path = sandbox().out / name;
    if (name.ends_with('/')) {
      require(fs::is_directory(fs::symlink_status(path)), "a folder entry is missing", name);
    } else {
      ++files;
      require(fs::is_regular_file(fs::symlink_status(path)), "a file entry is missing", name);
      require(fs::file_size(path) == declared_size, "a file has another size", name);
    }
  }
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox().out)) {
    const auto status = entry.symlink_status();
    require(!fs::is_symlink(status), "the unpacker made a link", archive);
    require(fs::is_regular_file(status) || fs::is_directory(status),
            "the unpacker made a special file", archive);
    if (fs::is_regular_file(status)) ++found;
  }
  require(found == files, "the unpacker wrote files no entry names", archive);
}

inline void check_staging(std::span<const uint8_t> bytes, bool archive_accepted,
                          std::string_view archive) {
  const Sandbox& box = sandbox();
  const StagingRequest request{box.work.string(), "VELMORA IA", "5.5.5", OperatingSystem::Linux};
  const auto staged = stage_package(bytes, request);
  if (!staged) {
    require(names_in(box.work).empty(), "a failed staging left files behind", archive);
    return;
  }
  // Only an archive that the unpacker accepts is unpacked. (The other way
  // round does not hold: a setup program may carry a zip at its end.)
  if (staged->form == StagedForm::Unpacked)
    require(archive_accepted, "staging unpacked an archive the unpacker refuses", archive);
  require(fs::path(staged->folder).parent_path() == box.work,
          "the staging folder is not in the temporary folder", staged->folder);
  require(fs::path(staged->path).parent_path() == fs::path(staged->folder),
          "the installer is not at the top of its staging folder", staged->path);
  require(fs::is_regular_file(fs::symlink_status(staged->path)),
          "the staged installer is not a plain file", staged->path);
  require(names_in(box.work).size() == 1, "staging made more than one folder", archive);
}

// The whole round for one archive's bytes.
inline void check_archive(std::span<const uint8_t> bytes) {
  const Sandbox& box = sandbox();
  const std::string_view archive(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  fs::create_directory(box.out);
  bool accepted = false;
  if (auto opened = CheckedZip::open(bytes)) {
    accepted = true;
    if ((*opened)->unpack_into(box.out.string())) check_unpacked(bytes, archive);
  }
  check_nothing_escaped(archive);
  empty_folder(box.work);

  check_staging(bytes, accepted, archive);
  check_nothing_escaped(archive);
  empty_folder(box.work);
}

}  // namespace velmora::fuzz
