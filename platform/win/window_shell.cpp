// The Win32 window shell: the message loop on the main thread, a hidden
// window that carries posted tasks into it from any thread, the tray, and
// the main window's web view host.

#include <windows.h>

#include <mutex>
#include <vector>

#include "config/build_settings.h"
#include "lifecycle/exit_status.h"
#include "platform/win/com_apartment.h"
#include "platform/win/notify_icon.h"
#include "platform/win/task_dialogs.h"
#include "platform/win/webview2_environment.h"
#include "platform/win/webview2_loader.h"
#include "platform/win/wide.h"
#include "platform/win/win_platform.h"
#include "platform/win/win_window_shell.h"
#include "web/local_request.h"

namespace velmora::win {
namespace {

constexpr UINT kTaskMessage = WM_APP + 1;
constexpr UINT kExitMessage = WM_APP + 2;
constexpr UINT kSetupMessage = WM_APP + 3;
constexpr wchar_t kPostWindowClass[] = L"velmora-ia-shell";
constexpr wchar_t kSessionWindowClass[] = L"velmora-ia-session";

using Task = std::function<void()>;

class WinWindowShell final : public platform::WindowShell {
 public:
  WinWindowShell(ComApartment apartment, const Configuration& config,
                 std::shared_ptr<const platform::Folders> folders,
                 WebView2EnvironmentFactory create_environment)
      : apartment_(std::move(apartment)),
        config_(config),
        folders_(std::move(folders)),
        create_environment_(std::move(create_environment)) {}

  ~WinWindowShell() override {
    windows_.clear();
    if (session_window_) DestroyWindow(session_window_);
    if (post_window_) DestroyWindow(post_window_);
  }

  Result<void> create_shell_windows() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &WinWindowShell::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kPostWindowClass;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the shell's window class");
    }
    post_window_ = CreateWindowExW(0, kPostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), this);
    if (!post_window_) return last_error("cannot create the shell's window");

    // The end of the session is told to top-level windows only, never to a
    // message-only one: a hidden window of its own hears it.
    window_class.lpfnWndProc = &WinWindowShell::session_procedure;
    window_class.lpszClassName = kSessionWindowClass;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return last_error("cannot register the shell's session window class");
    }
    session_window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kSessionWindowClass, L"", WS_POPUP, 0, 0, 0,
                                      0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!session_window_) return last_error("cannot create the shell's session window");
    return ok();
  }

  int run(std::function<Result<void>()> setup) override {
    setup_ = std::move(setup);
    {
      std::lock_guard lock(mutex_);
      accepting_ = true;
    }
    PostMessageW(post_window_, kSetupMessage, 0, 0);
    MSG message{};
    int status = 0;
    while (true) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0) {
        status = static_cast<int>(message.wParam);
        break;
      }
      if (got == -1) {
        status = kExitStartupFailed;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    stop_accepting();
    return status;
  }

  bool request_exit(int status) override {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    return PostMessageW(post_window_, kExitMessage, static_cast<WPARAM>(status), 0) != 0;
  }

  bool post(Task task) override {
    auto* carried = new Task(std::move(task));
    std::unique_lock lock(mutex_);
    if (accepting_ &&
        PostMessageW(post_window_, kTaskMessage, 0, reinterpret_cast<LPARAM>(carried))) {
      return true;
    }
    lock.unlock();
    // The loop is gone: the task is dropped, so whoever waits on what it
    // holds (a promise) hears "no" instead of nothing.
    delete carried;
    return false;
  }

  Result<platform::WebWindow*> create_web_window(const platform::WebWindowSettings& settings,
                                                 platform::WebViewHooks hooks) override {
    // Every lookup goes by the label, so a label names one window at most.
    if (find_window(settings.label)) {
      return Error("a window labelled \"" + settings.label + "\" exists already");
    }
    const std::string data_folder = TRY(folders_->app_data_folder(config_.app_id()));
    TRY_VOID(folders_->create_folder_with_parents(data_folder));
    const std::string origin = "http://" + std::string(build::kLocalHost);
    WebView2Setup setup{
        .create_environment = create_environment_,
        .user_data_folder = widen(data_folder),
        // Media starts on its own only as a browser tab would let it.
        .browser_arguments = webview2_browser_arguments(Autoplay::NeedsUserGesture),
        .local_host = std::string(build::kLocalHost),
        .serve_local =
            [this, origin](std::string_view url) {
              return serve_local_request(config_, url, origin);
            },
        .observers = observers_,
        .milestone = {},
    };
    HRESULT started = S_OK;
    auto window = create_webview2_window(std::move(setup), settings, std::move(hooks), &started);
    if (!window) {
      // The loader itself tells whether a runtime is there for this user:
      // it knows every place one may be installed, and the variables that
      // point it elsewhere.
      if (webview2_runtime_missing(started)) {
        show_missing_runtime_dialog();
        return Error("Could not find the WebView2 Runtime.");
      }
      return window.error();
    }
    windows_.push_back(std::move(*window));
    return static_cast<platform::WebWindow*>(windows_.back().get());
  }

  platform::WebWindow* find_window(std::string_view label) override {
    for (const auto& window : windows_) {
      if (window->label() == label) return window.get();
    }
    return nullptr;
  }

  Result<platform::Tray*> create_tray(platform::TrayIconSettings settings) override {
    tray_ = TRY(NotifyIcon::create(std::move(settings)));
    return static_cast<platform::Tray*>(tray_.get());
  }

  void pre_exit_cleanup() override {
    if (tray_) tray_->remove();
  }

  void restore_after_cleanup() override {
    if (tray_) tray_->restore();
  }

  void add_window_creation_observer(platform::WindowCreationObserver* observer) override {
    observers_.push_back(observer);
  }

  void on_session_end(std::function<void()> exit_work) override {
    session_end_ = std::move(exit_work);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WinWindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case kTaskMessage: {
        std::unique_ptr<Task> task(reinterpret_cast<Task*>(lparam));
        (*task)();
        return 0;
      }
      case kExitMessage:
        PostQuitMessage(static_cast<int>(wparam));
        return 0;
      case kSetupMessage:
        if (self && !self->setup_()) {
          // Nothing created before the error may survive it.
          self->windows_.clear();
          if (self->tray_) self->tray_->remove();
          self->tray_.reset();
          PostQuitMessage(kExitStartupFailed);
        }
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Windows may end the process as soon as WM_ENDSESSION has been answered,
  // so the exit work (the window-state file above all) is done inside it;
  // a user who never chooses to quit still gets the window back next time.
  static LRESULT CALLBACK session_procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WinWindowShell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
      case WM_QUERYENDSESSION:
        // Nothing here needs the user's answer first: the session may end.
        return TRUE;
      case WM_ENDSESSION:
        if (self && wparam && !self->session_ended_) {
          self->session_ended_ = true;
          if (self->session_end_) self->session_end_();
          // Should the system let the process live on, the loop ends as after
          // a quit, with the exit work already done.
          PostQuitMessage(0);
        }
        return 0;
      default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
  }

  // Posting fails from now on; tasks already queued are dropped unrun.
  void stop_accepting() {
    {
      std::lock_guard lock(mutex_);
      accepting_ = false;
    }
    MSG message{};
    while (PeekMessageW(&message, post_window_, kTaskMessage, kTaskMessage, PM_REMOVE)) {
      delete reinterpret_cast<Task*>(message.lParam);
    }
  }

  // Entered before any window of the shell and left after the last one.
  ComApartment apartment_;
  const Configuration& config_;
  std::shared_ptr<const platform::Folders> folders_;
  WebView2EnvironmentFactory create_environment_;
  std::function<Result<void>()> setup_;
  HWND post_window_ = nullptr;
  HWND session_window_ = nullptr;
  std::function<void()> session_end_;
  bool session_ended_ = false;
  std::unique_ptr<NotifyIcon> tray_;
  std::vector<std::unique_ptr<WebView2Window>> windows_;
  std::vector<platform::WindowCreationObserver*> observers_;
  std::mutex mutex_;
  // Posting succeeds only while run() has a loop to run the task.
  bool accepting_ = false;
};

}  // namespace

Result<std::unique_ptr<platform::WindowShell>> create_win_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders,
    WebView2EnvironmentFactory create_environment) {
  // The engine demands a single-threaded apartment on the thread that runs
  // the loop; it is entered before the shell's first window.
  ComApartment apartment = TRY(ComApartment::enter_for_ui());
  auto shell = std::make_unique<WinWindowShell>(std::move(apartment), config, std::move(folders),
                                                std::move(create_environment));
  TRY_VOID(shell->create_shell_windows());
  return std::unique_ptr<platform::WindowShell>(std::move(shell));
}

Result<std::unique_ptr<platform::WindowShell>> create_window_shell(
    const Configuration& config, std::shared_ptr<const platform::Folders> folders) {
  return create_win_window_shell(config, std::move(folders), webview2_loader_factory());
}

}  // namespace velmora::win
