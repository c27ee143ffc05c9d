/*
 * Turns package bytes into files in a newly created folder and reports which installer to run from
 * it. stage_package settles the package kind, the names and the archive check before it touches
 * the disk. It then creates the folder, hands it to a FolderRemover and either writes one file or
 * unpacks the archive and searches it. Each early return after that deletes the folder, until
 * keep() disarms the remover just before success.
 */
#include "update/staging.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "base/file_open.h"
#include "update/zip_unpack.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Bounds the retries when a random name is already taken. After 100 taken names the caller gets
// the EEXIST text.
constexpr int kFolderAttempts = 100;

Error system_error(int code) {
  return Error(std::error_code(code, std::generic_category()).message());
}

Result<std::string> create_staging_folder(const StagingRequest& request) {
  std::error_code error;
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    // The name is drawn inside the loop: a retry with the same name would meet the same existing
    // folder again.
    const fs::path folder =
        fs::path(request.temp_folder) / staging_folder_name(request.product_name, request.version);
    // create_directory reports an existing folder as "not created" rather
    // than as an error; another name is tried then.
    if (fs::create_directory(folder, error)) {
      // Narrows the folder to its owner before anything is written into it. If that fails, the
      // still empty folder is removed, and the removal's own error is dropped so that the first
      // cause is reported.
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
      if (error) {
        std::error_code ignored;
        fs::remove(folder, ignored);
        return Error(error.message());
      }
      return folder.string();
    }
    if (error) return Error(error.message());
  }
  return system_error(EEXIST);
}

Result<void> write_new_file(const fs::path& path, std::span<const uint8_t> bytes) {
  // Cleared so that a failed open which leaves errno alone is reported as EIO, not as a stale code
  // from an earlier call.
  errno = 0;
  std::FILE* file = open_new_file(path);
  if (!file) return system_error(errno != 0 ? errno : EIO);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved before fclose, which may overwrite errno. Closing flushes buffered bytes, so a full disk
  // may show only there; both results therefore count, and either failure removes the partial
  // file.
  const int write_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    const int code = !written ? write_errno : errno;
    std::error_code ignored;
    fs::remove(path, ignored);
    return system_error(code != 0 ? code : EIO);
  }
  return ok();
}

// The extension as the file system names it: after the last dot, and none
// for a name whose only dot leads it.
std::optional<std::string> extension_of(const std::string& file_name) {
  // "setup.tar.gz" gives "gz", ".profile" gives none, and "setup." gives an empty extension rather
  // than none.
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

// Searches only the top level of `folder` and stops at the first regular file whose extension
// names an installer for `system`; subfolders are not entered.
Result<StagedInstaller> find_installer(const std::string& folder, OperatingSystem system) {
  std::error_code error;
  // The folder's own order, as the file system lists it.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const auto extension = extension_of(it->path().filename().string());
    if (!extension) continue;
    if (const auto kind = installer_kind_for_extension(*extension, system))
      return StagedInstaller{*kind, StagedForm::Unpacked, folder, it->path().string()};
  }
  if (error) return Error(error.message());
  return Error("binary for the current target not found in the archive");
}

// Deletes the folder and all its contents on destruction. An empty path is the disarmed state,
// which keep() sets.
class FolderRemover {
 public:
  explicit FolderRemover(std::string folder) : folder_(std::move(folder)) {}
  ~FolderRemover() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void keep() { folder_.clear(); }

 private:
  std::string folder_;
};

}  // namespace

std::string staging_folder_name(std::string_view product_name, std::string_view version) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // sodium_init may be called repeatedly and is negative only on failure; without working random
  // numbers the program stops rather than use a predictable name.
  if (sodium_init() < 0) std::abort();
  std::string name = std::string(product_name) + "-" + std::string(version) + "-updater-";
  // randombytes_uniform picks evenly among the 62 characters, so six of them give 62^6, about 57
  // billion, suffixes.
  for (int i = 0; i < 6; ++i)
    name += kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))];
  return name;
}

// For product "App" and version "1.2.0" the name is "App-1.2.0-installer" followed directly by the
// package extension; no dot is added here.
std::string single_file_name(std::string_view product_name, std::string_view version,
                             PackageKind kind) {
  return std::string(product_name) + "-" + std::string(version) + "-installer" +
         std::string(package_extension(kind));
}

Result<StagedInstaller> stage_package(std::span<const uint8_t> package,
                                      const StagingRequest& request) {
  const PackageKind kind = TRY(installable_package_kind(package, request.system));
  // Both names become part of a path; neither may carry a separator.
  for (const std::string_view part :
       {std::string_view(request.product_name), std::string_view(request.version)}) {
    if (part.find_first_of("/\\:") != std::string_view::npos || part == "." || part == "..")
      return Error("invalid staging name `" + std::string(part) + "`");
  }

  // An archive is read and checked whole before the staging folder exists.
  std::unique_ptr<CheckedZip> archive;
  if (kind == PackageKind::ZipArchive) archive = TRY(CheckedZip::open(package));

  const std::string folder = TRY(create_staging_folder(request));
  FolderRemover remover(folder);
  // Starts as the single-file answer. An archive replaces the whole record, so that `kind`
  // describes the installer found inside and not the archive.
  StagedInstaller staged{kind, StagedForm::SingleFile, folder, ""};
  if (archive) {
    TRY_VOID(archive->unpack_into(folder));
    staged = TRY(find_installer(folder, request.system));
  } else {
    const fs::path path =
        fs::path(folder) / single_file_name(request.product_name, request.version, kind);
    TRY_VOID(write_new_file(path, package));
    staged.path = path.string();
  }
  remover.keep();
  return staged;
}

}  // namespace velmora
