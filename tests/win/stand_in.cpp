// Stands in for an installer: writes the command line it was started with,
// as UTF-8, to the file named by VELMORA_STAND_IN_OUT, then ends.

#include <windows.h>

#include <string>

int wmain() {
  wchar_t out[MAX_PATH * 4]{};
  if (!GetEnvironmentVariableW(L"VELMORA_STAND_IN_OUT", out, static_cast<DWORD>(std::size(out)))) {
    return 2;
  }
  const wchar_t* line = GetCommandLineW();
  const int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), length, nullptr, nullptr);
  // Written under another name first, so a reader never sees half of it.
  const std::wstring partial = std::wstring(out) + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), out, MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
