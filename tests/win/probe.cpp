// Looks at dialogs from outside, as a user would: the end-to-end test runs it
// in the same wine session as the program under test.
//
//   probe count TITLE        how many dialogs with this title are shown
//   probe texts TITLE        the texts of the first one's controls, a line each
//   probe press TITLE ID     presses the button ID of the first one
//   probe press-wait TITLE ID
//                            the same, then waits for the dialog's process to
//                            end and prints its exit status

#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

struct Search {
  std::wstring title;
  std::vector<HWND> found;
};

std::vector<HWND> dialogs_titled(const std::wstring& title) {
  Search search{title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* wanted = reinterpret_cast<Search*>(data);
        wchar_t name[64]{};
        GetClassNameW(window, name, 64);
        if (IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
            text_of(window) == wanted->title) {
          wanted->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  const auto dialogs = dialogs_titled(argv[2]);
  if (command == L"count") {
    std::printf("%zu\n", dialogs.size());
    return 0;
  }
  if (dialogs.empty()) return 1;
  if (command == L"texts") {
    EnumChildWindows(
        dialogs.front(),
        [](HWND child, LPARAM) -> BOOL {
          const std::wstring text = text_of(child);
          if (!text.empty()) std::printf("%s\n", utf8(text).c_str());
          return TRUE;
        },
        0);
    return 0;
  }
  if (command == L"press-wait" && argc >= 4) {
    // A process started by someone else (a setup program) has no parent here
    // that could read its status, so the probe holds it open from before the
    // press on.
    DWORD id = 0;
    GetWindowThreadProcessId(dialogs.front(), &id);
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return 1;
    SendMessageW(dialogs.front(), TDM_CLICK_BUTTON, static_cast<WPARAM>(_wtoi(argv[3])), 0);
    DWORD status = 0;
    const bool ended = WaitForSingleObject(process, 120000) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process, &status);
    CloseHandle(process);
    if (!ended) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(status));
    return 0;
  }
  if (command == L"press" && argc >= 4) {
    SendMessageW(dialogs.front(), TDM_CLICK_BUTTON, static_cast<WPARAM>(_wtoi(argv[3])), 0);
    return 0;
  }
  return 2;
}
