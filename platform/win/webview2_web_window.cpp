#include "platform/win/webview2_web_window.h"

#include <shlwapi.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "base/url.h"
#include "platform/win/com_callback.h"
#include "platform/win/com_ptr.h"
#include "platform/win/webview2_sdk.h"
#include "platform/win/win_tracked_window.h"

namespace velmora::win {
namespace {

constexpr wchar_t kWindowClass[] = L"VelmoraIaWebView2Window";
constexpr wchar_t kPopupClass[] = L"VelmoraIaWebView2Popup";
constexpr UINT kRunPosted = WM_APP + 1;
constexpr UINT_PTR kStartOverTimer = 1;
// The program's icon group in its own resources.
constexpr WORD kIconResource = 32512;

// A process that lived this long after the window last started over did not
// end because of the page it was given: the window starts over at once.
constexpr ULONGLONG kSettledProcessMilliseconds = 60'000;
// Starting over after processes that keep ending at once waits 1 s, then
// twice as long each time, at most this long, so a page that can never be
// shown does not keep a core busy.
constexpr UINT kLongestStartOverWaitMilliseconds = 30'000;

using EnvironmentCompleted =
    ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>;
using ControllerCompleted =
    ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                ICoreWebView2Controller*>;
using NavigationStarting = ComCallback<ICoreWebView2NavigationStartingEventHandler,
                                       IID_ICoreWebView2NavigationStartingEventHandler,
                                       ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = ComCallback<ICoreWebView2NavigationCompletedEventHandler,
                                        IID_ICoreWebView2NavigationCompletedEventHandler,
                                        ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NewWindowRequested = ComCallback<ICoreWebView2NewWindowRequestedEventHandler,
                                       IID_ICoreWebView2NewWindowRequestedEventHandler,
                                       ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using TitleChanged =
    ComCallback<ICoreWebView2DocumentTitleChangedEventHandler,
                IID_ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using ResourceRequested = ComCallback<ICoreWebView2WebResourceRequestedEventHandler,
                                      IID_ICoreWebView2WebResourceRequestedEventHandler,
                                      ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using ProcessFailed =
    ComCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ZoomChanged = ComCallback<ICoreWebView2ZoomFactorChangedEventHandler,
                                IID_ICoreWebView2ZoomFactorChangedEventHandler,
                                ICoreWebView2Controller*, IUnknown*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                LPCWSTR>;
using ScriptExecuted =
    ComCallback<ICoreWebView2ExecuteScriptCompletedHandler,
                IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(const wchar_t* text) {
  if (!text || !*text) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size) - 1);
  return utf8;
}

// The engine's strings are allocated for the caller, who frees them.
std::string take_string(LPWSTR text) {
  std::string utf8 = narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

std::string hresult_text(HRESULT result) {
  char hex[16];
  wsprintfA(hex, "0x%08lX", static_cast<unsigned long>(result));
  return hex;
}

// Scales a length in logical pixels to the window's monitor.
int scaled(int logical, HWND window) {
  return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

RECT client_bounds(HWND window) {
  RECT bounds{};
  GetClientRect(window, &bounds);
  return bounds;
}

void register_class(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The start page's own background, so the window never flashes white
  // before the engine paints.
  window_class.hbrBackground = CreateSolidBrush(RGB(0x0a, 0x0a, 0x0a));
  window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource));
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

// The program's icon at one of the system's two icon sizes for a DPI, owned.
class WindowIcon {
 public:
  WindowIcon(int width_metric, int height_metric, UINT dpi)
      : icon_(static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                       GetSystemMetricsForDpi(width_metric, dpi),
                       GetSystemMetricsForDpi(height_metric, dpi), LR_DEFAULTCOLOR))) {}
  ~WindowIcon() {
    if (icon_) DestroyIcon(icon_);
  }
  WindowIcon(const WindowIcon&) = delete;
  WindowIcon& operator=(const WindowIcon&) = delete;
  [[nodiscard]] HICON get() const { return icon_; }

 private:
  HICON icon_;
};

// A window the web view opened for a page of its own; the shell attaches no
// hooks and no scripts to it. It ends when the user closes it or when the
// main window's engine fails.
class PopupWindow {
 public:
  static std::unique_ptr<PopupWindow> create(int width, int height) {
    register_class(kPopupClass, &PopupWindow::procedure);
    std::unique_ptr<PopupWindow> popup(new PopupWindow);
    popup->hwnd_ =
        CreateWindowExW(0, kPopupClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        width, height, nullptr, nullptr, GetModuleHandleW(nullptr), popup.get());
    if (!popup->hwnd_) return nullptr;
    return popup;
  }
  ~PopupWindow() {
    if (controller_) controller_->Close();
    if (hwnd_) {
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] bool closed() const { return closed_; }
  void attach(ComPtr<ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    controller_->put_Bounds(client_bounds(hwnd_));
    ShowWindow(hwnd_, SW_SHOWNORMAL);
  }

 private:
  PopupWindow() = default;

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<PopupWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
      switch (message) {
        case WM_SIZE:
          if (self->controller_) self->controller_->put_Bounds(client_bounds(hwnd));
          return 0;
        case WM_CLOSE:
          // The owner collects closed pop-ups; the window goes from view now.
          self->closed_ = true;
          ShowWindow(hwnd, SW_HIDE);
          if (self->controller_) self->controller_->put_IsVisible(FALSE);
          return 0;
        default:
          break;
      }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  HWND hwnd_ = nullptr;
  bool closed_ = false;
  ComPtr<ICoreWebView2Controller> controller_;
};

class WebView2WindowImpl final : public WebView2Window {
 public:
  WebView2WindowImpl(WebView2Setup setup, const platform::WebWindowSettings& settings,
                     platform::WebViewHooks hooks)
      : setup_(std::move(setup)),
        label_(settings.label),
        start_url_(settings.url),
        document_script_(settings.document_script),
        min_width_(settings.min_width),
        min_height_(settings.min_height),
        zoom_level_(settings.zoom_level),
        hooks_(std::move(hooks)) {}

  ~WebView2WindowImpl() override {
    popups_.clear();
    close_engine();
    if (tracked_) tracked_->window_destroyed();
    if (hwnd_) {
      KillTimer(hwnd_, kStartOverTimer);
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
  }

  Result<void> create_window(const platform::WebWindowSettings& settings) {
    register_class(kWindowClass, &WebView2WindowImpl::procedure);
    hwnd_ = CreateWindowExW(0, kWindowClass, widen(settings.title).c_str(), WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) return Error("cannot create the main window: " + hresult_text(GetLastError()));
    tracked_ = Win32TrackedWindow::create(hwnd_, label_);
    set_icons(GetDpiForWindow(hwnd_));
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

  // The title bar and Alt+Tab take the small and the large image from the
  // program's own icon group, each at the size the system asks for at the
  // window's DPI; a window moved to a monitor of another scale gets them
  // again, drawn for it rather than stretched.
  void set_icons(UINT dpi) {
    auto large = std::make_unique<WindowIcon>(SM_CXICON, SM_CYICON, dpi);
    auto small = std::make_unique<WindowIcon>(SM_CXSMICON, SM_CYSMICON, dpi);
    if (large->get()) {
      SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large->get()));
      large_icon_ = std::move(large);
    }
    if (small->get()) {
      SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->get()));
      small_icon_ = std::move(small);
    }
  }

  // Starts the environment; its answer comes back through the message loop.
  HRESULT start_engine() {
    last_start_over_ = GetTickCount64();
    auto completed = EnvironmentCompleted::make(
        [this, generation = ++engine_generation_](HRESULT result, ICoreWebView2Environment* env) {
          if (generation != engine_generation_) return S_OK;
          if (FAILED(result) || !env) {
            engine_failed_to_start();
            return S_OK;
          }
          environment_ = ComPtr<ICoreWebView2Environment>::retain(env);
          if (FAILED(create_controller(generation))) engine_failed_to_start();
          return S_OK;
        });
    return setup_.create_environment(setup_.user_data_folder, setup_.browser_arguments,
                                     completed.get());
  }

  [[nodiscard]] HWND hwnd() const override { return hwnd_; }
  [[nodiscard]] std::shared_ptr<platform::TrackedWindow> tracked() const override {
    return tracked_;
  }
  [[nodiscard]] std::string_view label() const override { return label_; }

  void unminimize() override {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  }
  void show() override { ShowWindow(hwnd_, SW_SHOW); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void focus(std::string_view) override {
    // A later launch has granted this process the foreground before handing
    // over (AllowSetForegroundWindow), so this is not refused then.
    SetForegroundWindow(hwnd_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void set_title(std::string_view title) override { SetWindowTextW(hwnd_, widen(title).c_str()); }
  void navigate(std::string_view url) override {
    if (view_) {
      view_->Navigate(widen(url).c_str());
    } else {
      pending_url_ = std::string(url);
    }
  }
  void evaluate_script(std::string_view script) override {
    if (!view_) return;
    auto done = ScriptExecuted::make([](HRESULT, LPCWSTR) { return S_OK; });
    view_->ExecuteScript(widen(script).c_str(), done.get());
  }
  void set_close_handler(
      std::function<platform::CloseResponse(platform::WebWindow&)> handler) override {
    close_handler_ = std::move(handler);
  }

 private:
  HRESULT create_controller(unsigned generation) {
    auto completed = ControllerCompleted::make(
        [this, generation](HRESULT result, ICoreWebView2Controller* controller) {
          if (generation != engine_generation_) return S_OK;
          if (FAILED(result) || !controller) {
            engine_failed_to_start();
            return S_OK;
          }
          controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
          if (FAILED(attach_view())) engine_failed_to_start();
          return S_OK;
        });
    return environment_->CreateCoreWebView2Controller(hwnd_, completed.get());
  }

  HRESULT attach_view() {
    ComPtr<ICoreWebView2> view;
    if (FAILED(controller_->get_CoreWebView2(view.put())) || !view) return E_FAIL;
    view_ = view;

    ComPtr<ICoreWebView2Settings> engine_settings;
    if (SUCCEEDED(view_->get_Settings(engine_settings.put())) && engine_settings) {
      // No page reaches anything native: no host objects, no message channel.
      engine_settings->put_AreHostObjectsAllowed(FALSE);
      engine_settings->put_IsWebMessageEnabled(FALSE);
      // A desktop program's users do not expect the browser's developer
      // tools; the other browser keys (find, print, zoom, reload) stay.
      engine_settings->put_AreDevToolsEnabled(FALSE);
    }

    if (!document_script_.empty() && !script_added_) {
      script_added_ = true;
      auto added = ScriptAdded::make([](HRESULT, LPCWSTR) { return S_OK; });
      view_->AddScriptToExecuteOnDocumentCreated(widen(document_script_).c_str(), added.get());
    }

    view_->add_NavigationStarting(
        NavigationStarting::make([this](ICoreWebView2*,
                                        ICoreWebView2NavigationStartingEventArgs* args) {
          return on_navigation(args);
        }).get(),
        &tokens_.navigation_starting);
    view_->add_NavigationCompleted(
        NavigationCompleted::make([this](ICoreWebView2*,
                                         ICoreWebView2NavigationCompletedEventArgs*) {
          return on_completed();
        }).get(),
        &tokens_.navigation_completed);
    view_->add_NewWindowRequested(
        NewWindowRequested::make([this](ICoreWebView2*,
                                        ICoreWebView2NewWindowRequestedEventArgs* args) {
          return on_new_window(args);
        }).get(),
        &tokens_.new_window);
    view_->add_DocumentTitleChanged(
        TitleChanged::make([this](ICoreWebView2*, IUnknown*) { return on_title(); }).get(),
        &tokens_.title);
    view_->AddWebResourceRequestedFilter(widen("http://" + setup_.local_host + "/*").c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        ResourceRequested::make([this](ICoreWebView2*,
                                       ICoreWebView2WebResourceRequestedEventArgs* args) {
          return on_local_request(args);
        }).get(),
        &tokens_.resource);
    view_->add_ProcessFailed(
        ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          return on_process_failed(args);
        }).get(),
        &tokens_.process_failed);

    controller_->put_Bounds(client_bounds(hwnd_));
    // A view started again keeps the level the user last chose.
    controller_->put_ZoomFactor(zoom_level_);
    controller_->add_ZoomFactorChanged(
        ZoomChanged::make([this](ICoreWebView2Controller* controller, IUnknown*) {
          return on_zoom(controller);
        }).get(),
        &tokens_.zoom);
    controller_->put_IsVisible(IsWindowVisible(hwnd_));
    if (GetForegroundWindow() == hwnd_) {
      controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    const std::string first = pending_url_ ? *pending_url_ : start_url_;
    pending_url_.reset();
    return view_->Navigate(widen(first).c_str());
  }

  void close_engine() {
    if (view_) {
      view_->remove_NavigationStarting(tokens_.navigation_starting);
      view_->remove_NavigationCompleted(tokens_.navigation_completed);
      view_->remove_NewWindowRequested(tokens_.new_window);
      view_->remove_DocumentTitleChanged(tokens_.title);
      view_->remove_WebResourceRequested(tokens_.resource);
      view_->remove_ProcessFailed(tokens_.process_failed);
    }
    if (controller_) {
      controller_->remove_ZoomFactorChanged(tokens_.zoom);
      controller_->Close();
    }
    view_.reset();
    controller_.reset();
    environment_.reset();
    script_added_ = false;
  }

  // Decided at once, before any request is sent; server redirects come back
  // here one by one. Frames raise another event, which is left alone.
  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::string address = take_string(raw);
    const std::optional<Url> url = Url::split(address);
    // An address that does not parse goes nowhere, in the window or out.
    if (!url) return args->put_Cancel(TRUE);
    // Asked once: on Cancel the hook has already handed the address on.
    const platform::NavigationDecision decision =
        hooks_.navigation ? hooks_.navigation(*url) : platform::NavigationDecision::Allow;
    if (decision == platform::NavigationDecision::Cancel) return args->put_Cancel(TRUE);
    if (hooks_.page_load) hooks_.page_load(*this, *url, platform::LoadEvent::Started);
    return S_OK;
  }

  HRESULT on_completed() {
    if (!hooks_.page_load || !view_) return S_OK;
    // After a failed load the engine reports the address that failed, while
    // its own error page is the document shown.
    LPWSTR raw = nullptr;
    if (FAILED(view_->get_Source(&raw))) return S_OK;
    const std::optional<Url> url = Url::split(take_string(raw));
    if (url) hooks_.page_load(*this, *url, platform::LoadEvent::Finished);
    return S_OK;
  }

  HRESULT on_title() {
    if (!hooks_.title_changed || !view_) return S_OK;
    LPWSTR raw = nullptr;
    if (FAILED(view_->get_DocumentTitle(&raw))) return S_OK;
    hooks_.title_changed(*this, take_string(raw));
    return S_OK;
  }

  // The engine also reports the level the window itself set; only a level
  // the user chose (keys, wheel, pinch) is news to the hook.
  HRESULT on_zoom(ICoreWebView2Controller* controller) {
    double level = 0;
    if (!controller || FAILED(controller->get_ZoomFactor(&level)) || level == zoom_level_) {
      return S_OK;
    }
    zoom_level_ = level;
    if (hooks_.zoom_changed) hooks_.zoom_changed(level);
    return S_OK;
  }

  // The engine holds the request open until the hook has answered, which it
  // does from a message of its own, never inside the engine's event.
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    const std::string address = take_string(raw);
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return S_OK;
    ComPtr<ICoreWebView2NewWindowRequestedEventArgs> held =
        ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(args);
    post([this, address, held, deferral] {
      const std::optional<Url> url = Url::split(address);
      const auto decision =
          url && hooks_.new_window ? hooks_.new_window(*url) : platform::NewWindowDecision::Deny;
      if (decision == platform::NewWindowDecision::Deny || !environment_) {
        held->put_Handled(TRUE);
        deferral->Complete();
        return;
      }
      open_popup(held, deferral);
    });
    return S_OK;
  }

  void open_popup(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                  ComPtr<ICoreWebView2Deferral> deferral) {
    collect_closed_popups();
    auto popup = PopupWindow::create(scaled(800, hwnd_), scaled(600, hwnd_));
    if (!popup) {
      args->put_Handled(TRUE);
      deferral->Complete();
      return;
    }
    PopupWindow* window = popup.get();
    popups_.push_back(std::move(popup));
    auto completed = ControllerCompleted::make(
        [this, window, args, deferral](HRESULT result, ICoreWebView2Controller* controller) {
          ComPtr<ICoreWebView2> view;
          if (SUCCEEDED(result) && controller &&
              SUCCEEDED(controller->get_CoreWebView2(view.put())) && view) {
            window->attach(ComPtr<ICoreWebView2Controller>::retain(controller));
            args->put_NewWindow(view.get());
          } else {
            args->put_Handled(TRUE);
            std::erase_if(popups_, [window](const auto& p) { return p.get() == window; });
          }
          deferral->Complete();
          return S_OK;
        });
    if (FAILED(environment_->CreateCoreWebView2Controller(window->hwnd(), completed.get()))) {
      args->put_Handled(TRUE);
      deferral->Complete();
      std::erase_if(popups_, [window](const auto& p) { return p.get() == window; });
    }
  }

  void collect_closed_popups() {
    std::erase_if(popups_, [](const auto& popup) { return popup->closed(); });
  }

  HRESULT on_local_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request || !environment_) return S_OK;
    LPWSTR raw = nullptr;
    if (FAILED(request->get_Uri(&raw))) return S_OK;
    const std::string address = take_string(raw);
    if (!setup_.serve_local) return S_OK;
    auto answer = setup_.serve_local(address);
    if (!answer) return S_OK;  // The engine then answers as it would without us.
    const LocalResponse& local = *answer;
    ComPtr<IStream> body = ComPtr<IStream>::adopt(
        SHCreateMemStream(local.body.data(), static_cast<UINT>(local.body.size())));
    if (!body) return S_OK;
    // Exactly these two headers: no content security policy, nothing else.
    const std::wstring headers = widen("Content-Type: " + local.content_type +
                                       "\r\nAccess-Control-Allow-Origin: " + local.allow_origin);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (FAILED(environment_->CreateWebResourceResponse(body.get(), local.status, L"OK",
                                                       headers.c_str(), response.put()))) {
      return S_OK;
    }
    args->put_Response(response.get());
    return S_OK;
  }

  // Whatever ended the page's process, nothing in the view can be trusted:
  // the window starts over on its first page, which finds the Workspace
  // again, and closes the pop-ups, whose pages shared that process. When
  // the browser process itself is gone, the environment is started again.
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const bool browser_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!browser_gone && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED &&
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      return S_OK;  // Frames, the GPU and helpers: the engine recovers by itself.
    }
    restart_engine_ = restart_engine_ || browser_gone;
    post([this] { popups_.clear(); });
    schedule_start_over();
    return S_OK;
  }

  // An engine that does not come up (its environment, the view's controller
  // or the view itself fails after start-up has returned) would leave the
  // window blank for good. It is started again as after a lost browser
  // process, with the same waits, so a passing fault (the runtime being
  // updated, the data folder held by a closing copy) heals by itself and a
  // lasting one costs one attempt at the longest wait.
  void engine_failed_to_start() {
    restart_engine_ = true;
    schedule_start_over();
  }

  void schedule_start_over() {
    if (start_over_pending_) return;
    if (GetTickCount64() - last_start_over_ >= kSettledProcessMilliseconds) {
      failures_in_a_row_ = 0;
    }
    const unsigned in_a_row = failures_in_a_row_++;
    if (in_a_row == 0) {
      post([this] { start_over(); });
      return;
    }
    const UINT wait =
        std::min(1000U << std::min(in_a_row - 1, 5U), kLongestStartOverWaitMilliseconds);
    start_over_pending_ = true;
    SetTimer(hwnd_, kStartOverTimer, wait, nullptr);
  }

  void start_over() {
    start_over_pending_ = false;
    last_start_over_ = GetTickCount64();
    if (restart_engine_ || !view_) {
      restart_engine_ = false;
      close_engine();
      if (FAILED(start_engine())) engine_failed_to_start();
      return;
    }
    view_->Navigate(widen(start_url_).c_str());
  }

  // Runs `task` on this thread from the message loop, after the current
  // event has returned to the engine.
  void post(std::function<void()> task) {
    posted_.push_back(std::move(task));
    PostMessageW(hwnd_, kRunPosted, 0, 0);
  }

  void run_posted() {
    if (posted_.empty()) return;
    auto task = std::move(posted_.front());
    posted_.pop_front();
    task();
  }

  void resize_view() {
    if (controller_) controller_->put_Bounds(client_bounds(hwnd_));
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2WindowImpl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // Moves, resizes and close requests reach the window-state facility
    // first, so a close request is seen while the window is still shown.
    if (self->tracked_) self->tracked_->observe(message);
    switch (message) {
      case WM_SIZE:
        self->resize_view();
        return 0;
      case WM_MOVE:
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_DPICHANGED: {
        // The system suggests the frame that keeps the logical size; the
        // view follows in WM_SIZE.
        self->set_icons(HIWORD(wparam));
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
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
      case WM_SETFOCUS:
        if (self->controller_) {
          self->controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
      case WM_CLOSE:
        if (self->close_handler_ && self->close_handler_(*self) == platform::CloseResponse::Veto) {
          return 0;
        }
        // The window lives as long as the process; without a handler that
        // keeps it, a close request still only hides it.
        ShowWindow(hwnd, SW_HIDE);
        return 0;
      case WM_TIMER:
        if (wparam == kStartOverTimer) {
          KillTimer(hwnd, kStartOverTimer);
          self->start_over();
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

  struct Tokens {
    EventRegistrationToken navigation_starting{};
    EventRegistrationToken navigation_completed{};
    EventRegistrationToken new_window{};
    EventRegistrationToken title{};
    EventRegistrationToken resource{};
    EventRegistrationToken process_failed{};
    EventRegistrationToken zoom{};
  };

  WebView2Setup setup_;
  std::string label_;
  std::string start_url_;
  std::string document_script_;
  int min_width_;
  int min_height_;
  double zoom_level_;
  platform::WebViewHooks hooks_;
  std::function<platform::CloseResponse(platform::WebWindow&)> close_handler_;
  HWND hwnd_ = nullptr;
  std::shared_ptr<Win32TrackedWindow> tracked_;
  std::unique_ptr<WindowIcon> large_icon_;
  std::unique_ptr<WindowIcon> small_icon_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  Tokens tokens_;
  // An engine started again answers only to the latest start.
  unsigned engine_generation_ = 0;
  // The document script belongs to the view; registered once per view.
  bool script_added_ = false;
  std::optional<std::string> pending_url_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::unique_ptr<PopupWindow>> popups_;
  // When the window last started over, how many processes have failed soon
  // after a start-over, and whether a delayed start-over is waiting.
  ULONGLONG last_start_over_ = 0;
  unsigned failures_in_a_row_ = 0;
  bool start_over_pending_ = false;
  bool restart_engine_ = false;
};

}  // namespace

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
