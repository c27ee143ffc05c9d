// Update archives built from a list of entries, so that the fuzzer works on
// what a hostile archive chooses (names, kinds, contents) rather than on the
// zip format's bytes. Each line of the input is one entry: a kind letter
// ('d' a folder, 'l' a link, anything else a file), the name up to a tab, and
// the content. The archive that libzip writes from them goes through the same
// checks as a downloaded one (zip_checks.h).

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/zip_checks.h"

using namespace velmora;

namespace {

constexpr zip_uint32_t kUnixFile = 0100644;
constexpr zip_uint32_t kUnixFolder = 0040755;
constexpr zip_uint32_t kUnixLink = 0120777;

struct EntrySpec {
  char kind;
  std::string name;
  std::string content;
};

// The archive's bytes, or nothing when libzip will not write these entries.
std::vector<uint8_t> write_archive(const std::vector<EntrySpec>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (!buffer) fuzz::fail("cannot create a zip buffer");
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (!archive) fuzz::fail("cannot open a zip buffer for writing");

  for (const EntrySpec& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == 'd') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* content =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (!content) continue;
      index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_RAW);
      if (index < 0) {
        zip_source_free(content);
        continue;
      }
      // Small contents stored, others deflated, so both readers run.
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                               entry.content.size() < 8 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (index < 0) continue;
    const zip_uint32_t mode = entry.kind == 'd'   ? kUnixFolder
                              : entry.kind == 'l' ? kUnixLink
                                                  : kUnixFile;
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     mode << 16);
  }
  std::vector<uint8_t> bytes;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    zip_source_free(buffer);
    return bytes;
  }
  if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    if (size > 0) {
      bytes.resize(static_cast<size_t>(size));
      if (zip_source_read(buffer, bytes.data(), bytes.size()) != size) bytes.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<EntrySpec> entries;
  // Lines: kind, name up to a tab, content.
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && entries.size() < 16) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    const char kind = line.front();
    line.remove_prefix(1);
    const size_t tab = line.find('\t');
    const std::string_view name = line.substr(0, tab);
    const std::string_view content =
        tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // libzip takes names as C strings.
    if (name.empty() || name.find('\0') != std::string_view::npos) continue;
    entries.push_back({kind, std::string(name), std::string(content)});
  }
  const std::vector<uint8_t> archive = write_archive(entries);
  if (!archive.empty()) fuzz::check_archive(archive);
  return 0;
}
