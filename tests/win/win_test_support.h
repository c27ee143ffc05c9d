#pragma once

// What the Win32 facility tests share: UTF-16 texts, a scratch folder, and
// waiting for a condition while the calling thread's windows get their
// messages.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace velmora::test {

inline std::string utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

// A new folder under the system's temporary folder, named with accents and
// CJK so that every path through the code is a Unicode one.
inline std::wstring scratch_folder(const std::wstring& tag) {
  wchar_t temp[MAX_PATH + 1]{};
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder = std::wstring(temp) + L"velmora-" + tag + L"-ação-日本-" +
                        std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// This process's top-level window of `window_class`, or null. Other test
// programs may run beside this one on the same desktop, so a lookup by
// class alone could find their windows.
inline HWND own_window_of_class(const wchar_t* window_class) {
  struct Search {
    const wchar_t* window_class;
    HWND found = nullptr;
  } search{window_class};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t name[256]{};
        GetClassNameW(window, name, 256);
        if (process == GetCurrentProcessId() && std::wstring(name) == wanted->window_class) {
          wanted->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline bool has_own_window_of_class(const wchar_t* window_class) {
  return own_window_of_class(window_class) != nullptr;
}

// Pumps this thread's messages until `done` holds or the generous deadline
// passes; returns whether it held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

}  // namespace velmora::test
