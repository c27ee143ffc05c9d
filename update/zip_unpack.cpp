/*
 * Checks a Zip archive held in memory and then unpacks it into a folder through libzip.
 * CheckedZip::open runs check_entry on each entry and refuses the whole archive at the first bad
 * one, so nothing reaches the disk until all names, types and declared sizes have passed. The
 * LibzipArchive it returns keeps the libzip handle and the list of checked entries, and
 * unpack_into works from that list. The archive reads straight from the caller's bytes, which must
 * stay alive and unchanged as long as the object does.
 */
#include "update/zip_unpack.h"

#include "base/file_open.h"

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// File-type bits of a Unix mode, in octal, which check_entry compares with the mode stored for an
// entry.
constexpr uint32_t kUnixFileTypeMask = 0170000;
constexpr uint32_t kUnixRegularFile = 0100000;
constexpr uint32_t kUnixDirectory = 0040000;

struct ArchiveCloser {
  // zip_discard closes without writing anything back and also frees the source the archive took
  // over.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool is_unsupported(int zip_error) {
  return zip_error == ZIP_ER_COMPNOTSUPP || zip_error == ZIP_ER_ENCRNOTSUPP ||
         zip_error == ZIP_ER_MULTIDISK || zip_error == ZIP_ER_OPNOTSUPP;
}

Error archive_error(zip_error_t* error) {
  // Copied into a string because libzip's text belongs to `error`, which open releases right after
  // this call.
  const std::string detail = zip_error_strerror(error);
  return Error((is_unsupported(zip_error_code_zip(error)) ? "unsupported Zip archive: "
                                                          : "invalid Zip archive: ") +
               detail);
}

Error system_error(int code) {
  return Error(std::error_code(code, std::generic_category()).message());
}

// A path that names a place inside the staging folder on every system: made
// of plain names joined by "/", with nothing that a file system could read as
// a root, a parent, a drive or another separator.
bool is_safe_relative_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
    return false;
  std::string_view rest = name;
  // Only one slash is dropped: "a/" becomes "a", but "a//" becomes "a/" and fails on its empty
  // last part.
  if (rest.back() == '/') rest.remove_suffix(1);  // A folder entry.
  size_t start = 0;
  while (true) {
    const size_t slash = rest.find('/', start);
    const std::string_view part =
        rest.substr(start, slash == std::string_view::npos ? slash : slash - start);
    // Whole parts are compared, so "a/../b" is refused at its second part while "..a" is a plain
    // name.
    if (part.empty() || part == "." || part == "..") return false;
    for (const char c : part) {
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// What check_entry learned about one entry. A folder's name keeps its closing "/", and size is the
// declared unpacked size that write_entry holds the data to.
struct Entry {
  zip_uint64_t index;
  std::string name;
  bool is_folder;
  zip_uint64_t size;
};

class LibzipArchive final : public CheckedZip {
 public:
  LibzipArchive(std::unique_ptr<zip_t, ArchiveCloser> archive, std::vector<Entry> entries)
      : archive_(std::move(archive)), entries_(std::move(entries)) {}

  // Entries are written in archive order. The first failure ends the run and leaves what is
  // already written in `folder`, so the caller may be left with a partly filled one.
  Result<void> unpack_into(const std::string& folder) override {
    const fs::path root(folder);
    for (const Entry& entry : entries_) {
      const fs::path target = root / fs::path(entry.name).relative_path();
      std::error_code error;
      // An archive may list "a/b.txt" without an entry for "a/", so parents are made here; a
      // folder that already exists is no error.
      fs::create_directories(entry.is_folder ? target : target.parent_path(), error);
      if (error) return Error(error.message());
      if (!entry.is_folder) TRY_VOID(write_entry(entry, target));
    }
    return ok();
  }

 private:
  Result<void> write_entry(const Entry& entry, const fs::path& target) {
    std::unique_ptr<zip_file_t, EntryCloser> source(
        zip_fopen_index(archive_.get(), entry.index, 0));
    if (!source) return archive_error(zip_get_error(archive_.get()));
    // "x": the file must be new, so an existing file or link is never
    // written through.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> out(open_new_file(target));
    // errno was cleared before the open, so zero here means no cause was given and EIO stands in.
    if (!out) return system_error(errno != 0 ? errno : EIO);

    // The sizes in the archive's directories are claims; the bytes that
    // really come out are what is counted.
    std::vector<char> buffer(1 << 16);
    zip_uint64_t written = 0;
    while (true) {
      const zip_int64_t count = zip_fread(source.get(), buffer.data(), buffer.size());
      if (count < 0) return archive_error(zip_file_get_error(source.get()));
      if (count == 0) break;
      written += static_cast<zip_uint64_t>(count);
      // Tested before the write, so the file never grows past the declared size. With 100000
      // declared, a first read of 65536 passes; if the next gives 34465, the total is 100001 and
      // the entry is refused.
      if (written > entry.size)
        return Error("invalid Zip archive: entry `" + entry.name +
                     "` holds more bytes than the archive declares");
      if (std::fwrite(buffer.data(), 1, static_cast<size_t>(count), out.get()) !=
          static_cast<size_t>(count))
        return system_error(errno != 0 ? errno : EIO);
    }
    if (written != entry.size)
      return Error("invalid Zip archive: entry `" + entry.name +
                   "` holds fewer bytes than the archive declares");
    // fclose flushes the last buffered bytes, so a full disk may show only here, and the deleter
    // would ignore that result. Releasing first keeps the deleter from closing the file a second
    // time.
    std::FILE* file = out.release();
    if (std::fclose(file) != 0) return system_error(errno != 0 ? errno : EIO);
    return ok();
  }

  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::vector<Entry> entries_;
};

Result<Entry> check_entry(zip_t* archive, zip_uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) != 0) return archive_error(zip_get_error(archive));
  if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE))
    return Error("invalid Zip archive: entry " + std::to_string(index) + " has no name or size");
  Entry entry{index, stat.name, false, stat.size};
  if (!is_safe_relative_path(entry.name))
    return Error("invalid Zip archive: entry `" + entry.name +
                 "` does not name a path inside the archive (absolute paths, \"..\", "
                 "backslashes and drive letters are refused)");
  entry.is_folder = entry.name.back() == '/';

  if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
    return Error("unsupported Zip archive: entry `" + entry.name + "` is encrypted");
  if ((stat.valid & ZIP_STAT_COMP_METHOD) &&
      !zip_compression_method_supported(static_cast<zip_int32_t>(stat.comp_method), 0))
    return Error("unsupported Zip archive: entry `" + entry.name +
                 "` uses an unsupported compression method");

  // Links, devices and other special files are never created from an entry;
  // only archives made on Unix-like systems can declare them.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return archive_error(zip_get_error(archive));
  if (system == ZIP_OPSYS_UNIX) {
    // The mode sits in the upper 16 bits: 0x81A40000 gives mode 0100644 and type 0100000, a
    // regular file, while a link's 0120777 gives type 0120000 and is refused. Type 0 means none
    // was recorded, and the name alone then decides.
    const uint32_t type = (attributes >> 16) & kUnixFileTypeMask;
    const bool plain = type == 0 || type == kUnixRegularFile || type == kUnixDirectory;
    if (!plain || (type == kUnixDirectory && !entry.is_folder) ||
        (type == kUnixRegularFile && entry.is_folder))
      return Error("invalid Zip archive: entry `" + entry.name +
                   "` is not a plain file or folder (links are refused)");
  }
  // unpack_into makes only the directory for such an entry, so any content would be dropped
  // without notice.
  if (entry.is_folder && entry.size != 0)
    return Error("invalid Zip archive: folder entry `" + entry.name + "` has content");
  return entry;
}

}  // namespace

Result<std::unique_ptr<CheckedZip>> CheckedZip::open(std::span<const uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    Error failure = archive_error(&error);
    zip_error_fini(&error);
    return failure;
  }
  // The consistency check compares each local header with the central
  // directory and refuses overlapping entries and duplicate names.
  std::unique_ptr<zip_t, ArchiveCloser> archive(
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    // libzip takes over the source only when the open succeeds, so after a failure it must be
    // freed here.
    zip_source_free(source);
    Error failure = archive_error(&error);
    zip_error_fini(&error);
    return failure;
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return archive_error(zip_get_error(archive.get()));
  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (zip_int64_t i = 0; i < count; ++i) {
    Entry entry = TRY(check_entry(archive.get(), static_cast<zip_uint64_t>(i)));
    // A file and a folder of one name, or one name twice, would make the
    // result depend on the order of writing.
    std::string key = entry.is_folder ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    // The key lacks a folder's closing "/", so "a" and "a/" clash. Names are compared byte for
    // byte: "A" and "a" count as different.
    if (!seen.insert(key).second)
      return Error("invalid Zip archive: entry `" + entry.name + "` is given twice");
    entries.push_back(std::move(entry));
  }
  return std::unique_ptr<CheckedZip>(new LibzipArchive(std::move(archive), std::move(entries)));
}

}  // namespace velmora
