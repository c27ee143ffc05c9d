#include "platform/win/webview2_web_window.h"

#include <algorithm>

#include "platform/win/web_view_host.h"
#include "platform/win/webview2_events.h"
#include "platform/win/webview2_strings.h"
#include "platform/win/webview2_window_class.h"
#include "platform/win/webview2_window_impl.h"
#include "platform/win/wide.h"

namespace velmora::win {
namespace {

constexpr wchar_t kWindowClass[] = L"VelmoraIaWebView2Window";
constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

WebView2WindowImpl::WebView2WindowImpl(WebView2Setup setup,
                                       const platform::WebWindowSettings& settings,
                                       platform::WebViewHooks hooks)
    : setup_(std::move(setup)),
      label_(settings.label),
      start_url_(settings.url),
      document_script_(settings.document_script),
      min_width_(settings.min_width),
      min_height_(settings.min_height),
      zoom_level_(settings.zoom_level),
      hooks_(std::move(hooks)) {}

WebView2WindowImpl::~WebView2WindowImpl() {
  popups_.clear();
  close_engine();
  if (tracked_) tracked_->window_destroyed();
  if (hwnd_) {
    KillTimer(hwnd_, static_cast<UINT_PTR>(Deferred::StartOver));
    KillTimer(hwnd_, static_cast<UINT_PTR>(Deferred::ReturnToStart));
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Result<void> WebView2WindowImpl::create_window(const platform::WebWindowSettings& settings) {
  register_web_view_window_class(kWindowClass, &WebView2WindowImpl::procedure);
  hwnd_ = CreateWindowExW(0, kWindowClass, widen(settings.title).c_str(), WS_OVERLAPPEDWINDOW,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                          nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd_) return last_error("cannot create the main window");
  tracked_ = Win32TrackedWindow::create(hwnd_, label_);
  icons_.set_for(hwnd_, GetDpiForWindow(hwnd_));
  // The inner size is in logical pixels; the frame around it is added for
  // the monitor the window opened on.
  RECT frame{0, 0, scaled(settings.width, hwnd_), scaled(settings.height, hwnd_)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(hwnd_));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = 0;
  int y = 0;
  if (settings.centred) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // On a work area smaller than the window, its title bar stays in reach.
    x = std::max(work.left, work.left + (work.right - work.left - width) / 2);
    y = std::max(work.top, work.top + (work.bottom - work.top - height) / 2);
  }
  SetWindowPos(hwnd_, nullptr, x, y, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE | (settings.centred ? 0 : SWP_NOMOVE));
  return ok();
}

void WebView2WindowImpl::unminimize() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
}

void WebView2WindowImpl::show() {
  ShowWindow(hwnd_, SW_SHOW);
}

void WebView2WindowImpl::hide() {
  ShowWindow(hwnd_, SW_HIDE);
}

void WebView2WindowImpl::focus(std::string_view) {
  // A later launch has granted this process the foreground before handing
  // over (AllowSetForegroundWindow), so this is not refused then.
  SetForegroundWindow(hwnd_);
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2WindowImpl::set_title(std::string_view title) {
  SetWindowTextW(hwnd_, widen(title).c_str());
}

void WebView2WindowImpl::navigate(std::string_view url) {
  if (view_) {
    view_->Navigate(widen(url).c_str());
  } else {
    pending_url_ = std::string(url);
  }
}

void WebView2WindowImpl::evaluate_script(std::string_view script) {
  if (!view_) return;
  auto done = ScriptExecuted::make([](HRESULT, LPCWSTR) { return S_OK; });
  view_->ExecuteScript(widen(script).c_str(), done.get());
}

void WebView2WindowImpl::set_close_handler(
    std::function<platform::CloseResponse(platform::WebWindow&)> handler) {
  close_handler_ = std::move(handler);
}

void WebView2WindowImpl::defer(Deferred what, std::chrono::milliseconds wait) {
  if (wait.count() == 0) {
    post([this, what] { run_deferred(what); });
    return;
  }
  SetTimer(hwnd_, static_cast<UINT_PTR>(what), static_cast<UINT>(wait.count()), nullptr);
}

void WebView2WindowImpl::run_deferred(Deferred what) {
  switch (what) {
    case Deferred::StartOver:
      start_over();
      return;
    case Deferred::ReturnToStart:
      return_pending_ = false;
      navigate(start_url_);
      return;
  }
}

// Runs `task` on this thread from the message loop, after the current event
// has returned to the engine.
void WebView2WindowImpl::post(std::function<void()> task) {
  posted_.push_back(std::move(task));
  PostMessageW(hwnd_, kRunPosted, 0, 0);
}

void WebView2WindowImpl::run_posted() {
  if (posted_.empty()) return;
  auto task = std::move(posted_.front());
  posted_.pop_front();
  task();
}

LRESULT CALLBACK WebView2WindowImpl::procedure(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<WebView2WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Moves, resizes and close requests reach the window-state facility
  // first, so a close request is seen while the window is still shown.
  if (self->tracked_) self->tracked_->observe(message);
  if (pass_to_view(self->controller_.get(), hwnd, message)) return 0;
  switch (message) {
    case WM_DPICHANGED:
      follow_new_dpi(hwnd, self->icons_, wparam, lparam);
      return 0;
    case WM_GETMINMAXINFO: {
      RECT frame{0, 0, scaled(self->min_width_, hwnd), scaled(self->min_height_, hwnd)};
      AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(hwnd));
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      // Every way of showing and hiding passes here (ShowWindow with
      // SW_SHOWNORMAL sends no WM_SHOWWINDOW). The default processing that
      // follows sends WM_MOVE and WM_SIZE.
      const auto* change = reinterpret_cast<const WINDOWPOS*>(lparam);
      if (self->controller_ && (change->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
        self->controller_->put_IsVisible((change->flags & SWP_SHOWWINDOW) ? TRUE : FALSE);
      }
      break;
    }
    case WM_CLOSE:
      if (self->close_handler_ && self->close_handler_(*self) == platform::CloseResponse::Veto) {
        return 0;
      }
      // The window lives as long as the process; without a handler that
      // keeps it, a close request still only hides it.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_TIMER:
      if (wparam == static_cast<UINT_PTR>(Deferred::StartOver) ||
          wparam == static_cast<UINT_PTR>(Deferred::ReturnToStart)) {
        KillTimer(hwnd, wparam);
        self->run_deferred(static_cast<Deferred>(wparam));
        return 0;
      }
      break;
    case kRunPosted:
      self->run_posted();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

Result<std::unique_ptr<WebView2Window>> create_webview2_window(
    WebView2Setup setup, const platform::WebWindowSettings& settings, platform::WebViewHooks hooks,
    HRESULT* environment_result) {
  const std::vector<platform::WindowCreationObserver*> observers = setup.observers;
  auto window = std::make_unique<WebView2WindowImpl>(std::move(setup), settings, std::move(hooks));
  TRY_VOID(window->create_window(settings));
  const HRESULT started = window->start_engine();
  if (environment_result) *environment_result = started;
  // Without an engine there is no window to show: the caller reports why.
  if (FAILED(started)) {
    return Error("cannot start the WebView2 engine (" + hresult_text(started) + ")");
  }
  // The window-state facility may place, size, maximize and show the
  // window; whatever it leaves hidden is shown now, in the state it set.
  for (platform::WindowCreationObserver* observer : observers) {
    observer->window_created(window->tracked());
  }
  if (!IsWindowVisible(window->hwnd())) ShowWindow(window->hwnd(), SW_SHOW);
  SetForegroundWindow(window->hwnd());
  return std::unique_ptr<WebView2Window>(std::move(window));
}

}  // namespace velmora::win
