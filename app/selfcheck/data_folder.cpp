/*
 * Makes a uniquely named folder under the user's temporary path and later deletes it with
 * everything inside. Both functions report failure through Result instead of throwing. Removal is
 * a loop of tries, with the caller's `wait` run between them, so the caller decides what goes on
 * while files are still held open.
 */
#include "app/selfcheck/data_folder.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/win/wide.h"

namespace velmora::selfcheck {

Result<std::wstring> make_temporary_data_folder() {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  // A length above MAX_PATH is the buffer size the path would have needed, not a path that was
  // written.
  if (length == 0 || length > MAX_PATH) return win::last_error("cannot find the temporary folder");
  // The process id and the tick count make the name this run's own; an
  // existing folder of that name is never reused.
  const std::wstring folder = std::wstring(temporary) + L"velmora-ia-selfcheck-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
  if (!CreateDirectoryW(folder.c_str(), nullptr)) {
    return win::last_error("cannot create the temporary data folder " + win::narrow(folder));
  }
  return folder;
}

Result<void> remove_data_folder(
    const std::wstring& folder, std::chrono::steady_clock::time_point deadline,
    const std::function<void(std::chrono::steady_clock::time_point)>& wait) {
  std::error_code failed;
  while (true) {
    failed.clear();
    std::filesystem::remove_all(std::filesystem::path(folder), failed);
    if (!failed && !std::filesystem::exists(std::filesystem::path(folder), failed)) return ok();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // Waits 250 ms at most, cut to the time left: with 100 ms to go it waits 100 ms and then tries
    // once more. The deadline is tested after a try, so even one already past still gets one
    // attempt.
    wait(std::min(deadline, now + std::chrono::milliseconds(250)));
  }
  return Error("cannot remove " + win::narrow(folder) + ": " +
               (failed ? failed.message() : std::string("it is still there")));
}

}  // namespace velmora::selfcheck
