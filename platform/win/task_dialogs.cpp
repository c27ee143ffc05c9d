#include "platform/win/task_dialogs.h"

#include <windows.h>
// Both need windows.h first.
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

constexpr int kAffirmativeButton = 100;
constexpr int kNegativeButton = 101;

constexpr wchar_t kRuntimeDownloadPage[] =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

PCWSTR icon_of(platform::DialogIcon icon) {
  switch (icon) {
    case platform::DialogIcon::Information:
      return TD_INFORMATION_ICON;
    case platform::DialogIcon::Warning:
      return TD_WARNING_ICON;
    case platform::DialogIcon::Error:
      return TD_ERROR_ICON;
  }
  return TD_INFORMATION_ICON;
}

HRESULT CALLBACK open_hyperlinks(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  }
  return S_OK;
}

class TaskDialogs final : public platform::MessageDialogs {
 public:
  std::future<bool> ask(platform::DialogRequest request) override {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    // A thread per dialog: its modal loop blocks that thread only, never the
    // window shell's loop nor the asking task's siblings.
    try {
      std::thread([request = std::move(request), answer] {
        answer->set_value(show_task_dialog(request));
      }).detach();
    } catch (const std::system_error&) {
      answer->set_value(false);
    }
    return future;
  }
};

}  // namespace

bool common_controls_v6_loaded() {
  HMODULE module = GetModuleHandleW(L"comctl32.dll");
  if (!module) module = LoadLibraryW(L"comctl32.dll");
  if (!module) return false;
  auto* get_version = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetVersion")));
  DLLVERSIONINFO info{};
  info.cbSize = sizeof(info);
  if (get_version && SUCCEEDED(get_version(&info)) && info.dwMajorVersion >= 6) return true;
  // Some implementations report an older number from the version 6 library;
  // the side-by-side assembly it was loaded from tells the truth.
  wchar_t path[MAX_PATH * 4]{};
  if (!GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)))) return false;
  std::wstring lower(path);
  CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
  return lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.") != std::wstring::npos;
}

bool show_task_dialog(const platform::DialogRequest& request) {
  if (!common_controls_v6_loaded()) return false;
  const std::wstring title = widen(request.title);
  const std::wstring text = widen(request.text);
  std::wstring affirmative;
  std::wstring negative;
  TASKDIALOG_BUTTON buttons[2]{};

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  config.pszMainIcon = icon_of(request.icon);
  if (request.buttons) {
    affirmative = widen(request.buttons->affirmative);
    negative = widen(request.buttons->negative);
    buttons[0] = {kAffirmativeButton, affirmative.c_str()};
    buttons[1] = {kNegativeButton, negative.c_str()};
    config.pButtons = buttons;
    config.cButtons = 2;
    config.nDefaultButton = kAffirmativeButton;
  } else {
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.nDefaultButton = IDOK;
  }
  int pressed = 0;
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return false;
  return pressed == IDOK || pressed == kAffirmativeButton;
}

void show_missing_runtime_dialog() {
  const std::wstring link = kRuntimeDownloadPage;
  const std::wstring text =
      L"Could not find the WebView2 Runtime.\n\n"
      L"Make sure it is installed or download it from <a href=\"" +
      link + L"\">" + link +
      L"</a>\n\n"
      L"You may have it installed on another user account, but it is not available for this "
      L"one.\n";
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = &open_hyperlinks;
  int pressed = 0;
  if (common_controls_v6_loaded()) {
    if (SUCCEEDED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return;
  }
}

std::unique_ptr<platform::MessageDialogs> make_message_dialogs() {
  return std::make_unique<TaskDialogs>();
}

}  // namespace velmora::win
