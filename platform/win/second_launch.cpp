// The second-launch guard's system objects: a named mutex that tells whether
// this application already runs, and a hidden window of a known class and
// title that receives a later launch's WM_COPYDATA.

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

// Layered, transparent, never activated and off the taskbar: found by class
// and title, never seen.
constexpr DWORD kMessageWindowExStyle =
    WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW;
// Replaces the style after creation, since create_message_window makes the window with style 0.
constexpr LONG_PTR kMessageWindowStyle = static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE);

// The window keeps a raw pointer to this object, so the object must outlive the window; the
// destructor sees to that through release().
class WinSecondLaunchTransport final : public SecondLaunchTransport {
 public:
  ~WinSecondLaunchTransport() override { release(); }

  Result<MutexClaim> claim_mutex(const SecondLaunchObjectNames& names) override {
    // A valid handle comes back for a new and an existing mutex alike, and only the last error
    // tells them apart, so an older value is cleared first.
    SetLastError(ERROR_SUCCESS);
    mutex_ = CreateMutexW(nullptr, TRUE, widen(names.mutex).c_str());
    const DWORD error = GetLastError();
    if (!mutex_)
      return Error("cannot create the mutex " + names.mutex + ": " + system_message(error));
    // The handle is kept in both cases until release(), and the name exists as long as one process
    // holds a handle to it.
    return error == ERROR_ALREADY_EXISTS ? MutexClaim::HeldElsewhere : MutexClaim::Owned;
  }

  HandOver send_to_running(const SecondLaunchObjectNames& names, std::uint64_t dw_data,
                           std::string_view data) override {
    HWND window = FindWindowW(widen(names.window_class).c_str(), widen(names.window_title).c_str());
    // Kept apart from Failed: the mutex and the window are made in separate calls, so one can
    // exist without the other.
    if (!window) return HandOver::NoMessageWindow;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The running process may then bring its window to the front, which the
    // system otherwise refuses to a process without the user's input.
    if (process != 0) AllowSetForegroundWindow(process);
    COPYDATASTRUCT copy{};
    copy.dwData = static_cast<ULONG_PTR>(dw_data);
    copy.cbData = static_cast<DWORD>(data.size());
    copy.lpData = const_cast<char*>(data.data());
    // SendMessageW returns only once the other window has answered, so `copy` and the caller's
    // bytes stay valid while they are read.
    const LRESULT answer = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    // Only an answer of exactly 1 counts; the 0 of a failed send or of a window without a receiver
    // gives Failed.
    return answer == 1 ? HandOver::Delivered : HandOver::Failed;
  }

  Result<void> create_message_window(const SecondLaunchObjectNames& names,
                                     CopyDataReceiver receiver) override {
    // Stored before the window exists, because a launch may find the window and send to it as soon
    // as it is created.
    receiver_ = std::move(receiver);
    class_name_ = widen(names.window_class);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &WinSecondLaunchTransport::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name_.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the window class " + names.window_class);
    }
    // A top-level window without a parent, since FindWindowW does not find message-only windows.
    // `this` reaches procedure() through WM_NCCREATE.
    window_ = CreateWindowExW(kMessageWindowExStyle, class_name_.c_str(),
                              widen(names.window_title).c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (!window_) return last_error("cannot create the message window");
    SetWindowLongPtrW(window_, GWL_STYLE, kMessageWindowStyle);
    return ok();
  }

  SecondLaunch current_launch() const override {
    SecondLaunch launch;
    std::error_code error;
    // The error_code overload does not throw; on failure the working directory keeps its default.
    const auto folder = std::filesystem::current_path(error);
    if (!error) launch.working_directory = narrow(folder.wstring());
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv) {
      launch.arguments = utf8_arguments(count, argv);
      // The array and its strings are one block, freed by one call.
      LocalFree(argv);
    }
    return launch;
  }

  // Must run on the thread that made the window and claimed the mutex, as DestroyWindow and
  // ReleaseMutex require. Each member is reset, so a repeated call does nothing.
  void release() override {
    if (window_) {
      DestroyWindow(window_);
      window_ = nullptr;
    }
    if (!class_name_.empty()) {
      // Comes after DestroyWindow, because a class with a live window cannot be unregistered.
      UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
      class_name_.clear();
    }
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
      mutex_ = nullptr;
    }
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Null for messages that arrive before WM_NCCREATE, which then go to DefWindowProcW.
    auto* self =
        reinterpret_cast<WinSecondLaunchTransport*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self && self->receiver_) {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      ReceivedCopyData received;
      received.dw_data = copy->dwData;
      if (copy->lpData && copy->cbData > 0) {
        // Copied because the sender's data is valid only while this message is handled.
        received.data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
      }
      // The receiver's result becomes the `answer` that send_to_running compares with 1.
      return static_cast<LRESULT>(self->receiver_(std::move(received)));
    }
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  std::wstring class_name_;
  CopyDataReceiver receiver_;
};

}  // namespace

std::unique_ptr<SecondLaunchTransport> make_second_launch_transport() {
  return std::make_unique<WinSecondLaunchTransport>();
}

}  // namespace velmora::win
