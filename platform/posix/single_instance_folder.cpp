/*
 * Picks and checks the folder that holds the lock and the socket. The runtime folder named by the
 * environment is used if it passes the check; otherwise a folder under /tmp is made or reused,
 * held to the same rules for owner and mode.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/single_instance.h"

namespace velmora::platform {
namespace {

Error system_error(const std::string& what) {
  return Error(what + ": " + std::strerror(errno));
}

Result<void> check_folder_status(const std::string& path, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return Error(path + " is not a folder");
  if (info.st_uid != geteuid()) return Error(path + " belongs to another user");
  // The mask takes in the setuid, setgid and sticky bits as well, so 01700 is refused just as 0750
  // is.
  if ((info.st_mode & 07777) != 0700) return Error(path + " is open to other users");
  return ok();
}

}  // namespace

Result<void> check_private_folder(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return system_error("cannot read " + path);
  return check_folder_status(path, info);
}

Result<void> make_private_folder(const std::string& path) {
  const bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno != EEXIST) return system_error("cannot create " + path);

  // The status check and the mode change go through this descriptor, so both concern the same
  // folder even if the path is renamed meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return system_error("cannot open " + path);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return system_error("cannot read " + path);
  }
  // The umask may have narrowed a folder made just now; one that already
  // existed is taken only as it is.
  if (created && info.st_uid == geteuid() && (info.st_mode & 07777) != 0700) {
    if (fchmod(fd, 0700) == 0) info.st_mode = (info.st_mode & ~07777) | 0700;
  }
  close(fd);
  return check_folder_status(path, info);
}

Result<std::string> single_instance_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    if (check_private_folder(runtime)) return std::string(runtime);
  }
  const std::string fallback = "/tmp/runtime-" + std::to_string(geteuid());
  TRY_VOID(make_private_folder(fallback));
  return fallback;
}

}  // namespace velmora::platform
