/*
 * Replaces a file by writing a temporary one beside it, flushing that and renaming it over the
 * target, so a failed write leaves the old contents alone. `written` carries the first failure
 * past the remaining steps to the clean-up and the caller.
 */
#include <windows.h>

#include <algorithm>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

class WinFileReplacer final : public platform::FileReplacer {
 public:
  Result<void> replace(const std::string& path, std::string_view bytes) const override {
    const std::wstring target = widen(path);
    // The same folder means the same volume, which the rename needs as it does not allow copying.
    const std::wstring temporary = target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) +
                                   L"-" + std::to_wstring(GetTickCount64());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error("cannot write " + path);
    auto written = write_all(file, bytes);
    if (written && !FlushFileBuffers(file)) written = last_error("cannot write " + path);
    // The file was opened without sharing, so the move would fail while this handle is open.
    CloseHandle(file);
    if (written && !MoveFileExW(temporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      written = last_error("cannot replace " + path);
    }
    if (!written) DeleteFileW(temporary.c_str());
    return written;
  }

 private:
  static Result<void> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
      // WriteFile takes a 32-bit count: 3 GiB goes out as at least three writes.
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
      DWORD done = 0;
      // Success with zero bytes written counts as failure, or the loop would never end.
      if (!WriteFile(file, bytes.data(), chunk, &done, nullptr) || done == 0) {
        return last_error("cannot write the file");
      }
      bytes.remove_prefix(done);
    }
    return ok();
  }
};

}  // namespace

std::shared_ptr<const platform::FileReplacer> make_file_replacer() {
  return std::make_shared<WinFileReplacer>();
}

}  // namespace velmora::win
