#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora::platform {
namespace {

Error system_error(const std::string& what) {
  return Error(what + ": " + std::strerror(errno));
}

std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<void> write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("cannot write " + path);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return ok();
}

}  // namespace

Result<void> replace_file(const std::string& path, std::string_view text) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return system_error("cannot create a file beside " + path);

  // A full disk or an I/O error shows up in write() or fsync(); either way
  // the half-written copy goes and the previous file stays untouched.
  Result<void> written = write_all(fd, text, path);
  if (written && fsync(fd) != 0) written = system_error("cannot flush " + path);
  if (close(fd) != 0 && written) written = system_error("cannot close " + path);
  if (written && rename(temporary.c_str(), path.c_str()) != 0)
    written = system_error("cannot replace " + path);
  if (!written) {
    unlink(temporary.c_str());
    return written;
  }

  // The new name reaches the disk with the folder; without this a crash
  // could bring back the previous file, which is still a whole one.
  if (const int folder = open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder >= 0) {
    (void)fsync(folder);
    close(folder);
  }
  return ok();
}

}  // namespace velmora::platform
