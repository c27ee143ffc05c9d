#include "platform/win/task_dialogs.h"

#include <windows.h>
// Both need windows.h first.
#include <commctrl.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The dialogs open now, shared by their owner and their threads, so that the
// owner can close them when it goes.
struct OpenDialogs {
  std::mutex mutex;
  bool closing = false;
  std::vector<HWND> windows;
};

// One dialog's place in OpenDialogs, handed to the task dialog's callback.
struct TrackedDialog {
  OpenDialogs* open;
  HWND window = nullptr;
};

HRESULT CALLBACK track_dialog(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification != TDN_CREATED) return S_OK;
  auto* tracked = reinterpret_cast<TrackedDialog*>(data);
  std::lock_guard lock(tracked->open->mutex);
  // An owner that went while this dialog was being made has already closed
  // the others; this one closes at once as well.
  if (tracked->open->closing) {
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return S_OK;
  }
  tracked->window = dialog;
  tracked->open->windows.push_back(dialog);
  return S_OK;
}

class TaskDialogs final : public platform::MessageDialogs {
 public:
  // A dialog thread left running when the process ends tears its window down
  // while the process is unloading the libraries it needs, which can crash
  // the exit. Dialogs still open are closed, which answers them as a close
  // does, and every thread is waited for.
  ~TaskDialogs() override {
    std::vector<Asker> askers;
    {
      std::lock_guard lock(open_->mutex);
      open_->closing = true;
      for (HWND window : open_->windows) PostMessageW(window, WM_CLOSE, 0, 0);
      askers = std::move(askers_);
    }
    for (auto& asker : askers) asker.thread.join();
  }

  std::future<bool> ask(platform::DialogRequest request) override {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(open_->mutex);
    reap_finished();
    // A thread per dialog: its modal loop blocks that thread only, never the
    // window shell's loop nor the asking task's siblings.
    try {
      std::thread thread([request = std::move(request), answer, finished, open = open_] {
        TrackedDialog tracked{open.get()};
        answer->set_value(show_task_dialog(request, &track_dialog, &tracked));
        {
          std::lock_guard closed(open->mutex);
          std::erase(open->windows, tracked.window);
        }
        finished->store(true);
      });
      askers_.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error&) {
      answer->set_value(false);
    }
    return future;
  }

 private:
  struct Asker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Joins the threads whose dialogs have been answered; each is past its last
  // step, so joining it does not wait.
  void reap_finished() {
    auto done = std::stable_partition(askers_.begin(), askers_.end(),
                                      [](const Asker& asker) { return !asker.finished->load(); });
    for (auto it = done; it != askers_.end(); ++it) it->thread.join();
    askers_.erase(done, askers_.end());
  }

  std::shared_ptr<OpenDialogs> open_ = std::make_shared<OpenDialogs>();
  std::vector<Asker> askers_;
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

bool show_task_dialog(const platform::DialogRequest& request, PFTASKDIALOGCALLBACK callback,
                      void* callback_data) {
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
  config.pfCallback = callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(callback_data);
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
