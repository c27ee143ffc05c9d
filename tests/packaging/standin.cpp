// A stand-in for velmora-ia.exe in the setup program's tests under wine.
//
// Every start appends one line to %APPDATA%\<id>\standin-runs.txt: the
// program's own path, its working folder and its command line, separated by
// tabs. Started as velmora-ia.exe it then holds the program's single-instance
// objects (the mutex "<id>-sim" and the window of class "<id>-sic" titled
// "<id>-siw") and runs until its process is ended: like the real program in
// the notification area, it ignores requests to close that window. Under any
// other name (the WebView2 bootstrapper's) it ends at once.
//
// The window is made the way platform/win/second_launch.cpp makes the
// program's: an unseen top-level window (no parent, the same styles), never a
// message-only one, since the setup program must find the real one.

#include <shlobj.h>
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kAppId[] = L"com.solvaren.velmoraia";
// The program's single-instance window styles, set as the program sets them.
constexpr DWORD kWindowExStyle =
    WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW;
constexpr LONG_PTR kWindowStyle = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1)
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

void record_run(const std::wstring& exe) {
  wchar_t* appdata = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &appdata))) return;
  std::wstring folder = std::wstring(appdata) + L"\\" + kAppId;
  CoTaskMemFree(appdata);
  CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string line = utf8(exe) + "\t" + utf8(cwd) + "\t" + utf8(GetCommandLineW()) + "\n";
  HANDLE file = CreateFileW((folder + L"\\standin-runs.txt").c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring exe(path);
  record_run(exe);
  const std::wstring name = exe.substr(exe.find_last_of(L'\\') + 1);
  if (lstrcmpiW(name.c_str(), L"velmora-ia.exe") != 0) return 0;

  const std::wstring id(kAppId);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (id + L"-sim").c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 0;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  const std::wstring class_name = id + L"-sic";
  window_class.lpszClassName = class_name.c_str();
  if (!RegisterClassExW(&window_class)) return 1;
  HWND window = CreateWindowExW(kWindowExStyle, class_name.c_str(), (id + L"-siw").c_str(), 0, 0, 0,
                                0, 0, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  SetWindowLongPtrW(window, GWL_STYLE, kWindowStyle);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
