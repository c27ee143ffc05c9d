/*
 * Turns check results into lines that go to standard output and into a kept text, counting
 * failures on the way. A separate function saves a text by filling a sibling file and then
 * renaming it over the target.
 */
#include "app/selfcheck/report.h"

#include <windows.h>

#include <cstdio>

#include "platform/win/wide.h"

namespace velmora::selfcheck {

void Report::pass(std::string_view check, std::string_view detail) {
  add("ok " + std::string(check) + ": " + std::string(detail));
}

void Report::fail(std::string_view check, std::string_view reason) {
  ++failures_;
  add("FAIL " + std::string(check) + ": " + std::string(reason));
}

void Report::figure(std::string_view line) {
  add(std::string(line));
}

void Report::add(std::string line) {
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  text_ += line;
}

Result<void> write_report_file(const std::wstring& path, std::string_view text) {
  const std::wstring partial = path + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return win::last_error("cannot create the report file " + win::narrow(partial));
  }
  DWORD written = 0;
  // A short write counts as a failure too, and the flush must succeed before the rename.
  const BOOL wrote =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size() && FlushFileBuffers(file);
  // Taken before CloseHandle, which may change the thread's last error.
  const DWORD write_error = GetLastError();
  CloseHandle(file);
  if (!wrote) {
    DeleteFileW(partial.c_str());
    return Error("cannot write the report file " + win::narrow(partial) + ": " +
                 win::system_message(write_error));
  }
  if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // The error is built before the delete, which could replace the last error.
    Error error = win::last_error("cannot put the report file in place as " + win::narrow(path));
    DeleteFileW(partial.c_str());
    return error;
  }
  return ok();
}

}  // namespace velmora::selfcheck
