/*
 * Finds the data and config folders of an application by the XDG rules, creates folders along with
 * missing parents, and locates the running executable. A variable holding an absolute path is
 * preferred; otherwise the path is built below the home folder. Building a path does not create
 * it, and failures come back as an Error.
 */
#include "platform/posix/posix_platform.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace velmora::posix {
namespace {

// HOME counts when it is an absolute path; unset, empty or relative, it gives way to the password
// database entry of the real user, which is held to the same test.
Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home);
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
    return std::string(entry->pw_dir);
  return Error("cannot find the home folder");
}

// The XDG base directory rule: an absolute path in the variable wins; a
// relative one is invalid and ignored.
Result<std::string> xdg_folder(const char* variable, std::string_view fallback_below_home) {
  if (const char* value = std::getenv(variable); value && *value == '/') return std::string(value);
  std::string home = TRY(home_folder());
  return home + "/" + std::string(fallback_below_home);
}

class XdgFolders final : public platform::Folders {
 public:
  [[nodiscard]] Result<std::string> app_data_folder(std::string_view app_id) const override;
  [[nodiscard]] Result<std::string> app_config_folder(std::string_view app_id) const override;
  [[nodiscard]] Result<void> create_folder_with_parents(const std::string& path) const override;
  [[nodiscard]] int large_icon_size() const override;
};

}  // namespace

Result<std::string> XdgFolders::app_data_folder(std::string_view app_id) const {
  std::string base = TRY(xdg_folder("XDG_DATA_HOME", ".local/share"));
  return base + "/" + std::string(app_id);
}

Result<std::string> XdgFolders::app_config_folder(std::string_view app_id) const {
  std::string base = TRY(xdg_folder("XDG_CONFIG_HOME", ".config"));
  return base + "/" + std::string(app_id);
}

Result<void> XdgFolders::create_folder_with_parents(const std::string& path) const {
  if (path.empty()) return Error("empty folder path");
  // Each pass makes one longer prefix: "/a/b" gives "/a", then "/a/b" once find() returns npos.
  // The search starts at 1 so that a leading slash does not yield an empty prefix.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error("cannot create folder " + prefix + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) break;
  }
  // mkdir() reports EEXIST for a plain file too, so the last name still has to prove to be a
  // folder; stat() accepts a link to one.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Error("cannot create folder " + path + ": not a folder");
  }
  return ok();
}

int XdgFolders::large_icon_size() const {
  // X11 and Wayland have no system-wide large icon metric; tray hosts scale
  // the pixmaps they are given.
  return 0;
}

std::shared_ptr<const platform::Folders> make_folders() {
  return std::make_shared<XdgFolders>();
}

Result<std::string> executable_path() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Error(error.message());
  return path.string();
}

}  // namespace velmora::posix
