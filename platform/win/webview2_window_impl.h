#pragma once

// The main window on WebView2, declared once and written by concern:
// webview2_web_window.cpp the window itself, webview2_engine.cpp its
// engine's lifecycle, webview2_page_events.cpp what its pages do. Private to
// platform/win.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/url.h"
#include "platform/win/com_ptr.h"
#include "platform/win/webview2_popup_window.h"
#include "platform/win/webview2_registrations.h"
#include "platform/win/webview2_sdk.h"
#include "platform/win/webview2_web_window.h"
#include "platform/win/win_tracked_window.h"
#include "platform/win/window_icons.h"
#include "web/restart_backoff.h"
#include "web/unresponsive_renderer.h"

namespace velmora::win {

// What the window does after a back-off's wait, each under a timer of its
// own: start over, or return to the start page after a load that got no
// answer.
enum class Deferred : UINT_PTR { StartOver = 1, ReturnToStart = 2 };

class WebView2WindowImpl final : public WebView2Window {
 public:
  WebView2WindowImpl(WebView2Setup setup, const platform::WebWindowSettings& settings,
                     platform::WebViewHooks hooks);
  ~WebView2WindowImpl() override;

  [[nodiscard]] Result<void> create_window(const platform::WebWindowSettings& settings);
  // Starts the environment; its answer comes back through the message loop.
  [[nodiscard]] HRESULT start_engine();

  // WebView2Window
  [[nodiscard]] HWND hwnd() const override { return hwnd_; }
  [[nodiscard]] std::shared_ptr<platform::TrackedWindow> tracked() const override {
    return tracked_;
  }
  [[nodiscard]] std::string_view label() const override { return label_; }
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus(std::string_view activation_token) override;
  void set_title(std::string_view title) override;
  void navigate(std::string_view url) override;
  void evaluate_script(std::string_view script) override;
  void set_close_handler(
      std::function<platform::CloseResponse(platform::WebWindow&)> handler) override;

 private:
  // The engine's lifecycle (webview2_engine.cpp).
  HRESULT create_controller(unsigned generation);
  HRESULT attach_view();
  HRESULT register_view_handlers();
  void close_engine();
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void engine_failed_to_start();
  void schedule_start_over();
  void start_over();

  // What the pages do (webview2_page_events.cpp).
  HRESULT judge_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_content_loading();
  HRESULT on_completed(ICoreWebView2NavigationCompletedEventArgs* args);
  void return_to_start_page();
  // Cancels `navigation` unless the window's navigation hook lets it go on,
  // and answers the address when it goes on.
  std::optional<Url> allow_navigation(ICoreWebView2NavigationStartingEventArgs* navigation);
  HRESULT on_title();
  HRESULT on_zoom(ICoreWebView2Controller* controller);
  HRESULT on_full_screen();
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_popup_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void open_popup(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                  ComPtr<ICoreWebView2Deferral> deferral);
  [[nodiscard]] PopupWindow* find_popup(unsigned id) const;
  void forget_popup(unsigned id);

  // The window (webview2_web_window.cpp).
  // Does `what` after `wait`: at once from a posted message when there is
  // nothing to wait for, from its timer otherwise.
  void defer(Deferred what, std::chrono::milliseconds wait);
  void run_deferred(Deferred what);
  void post(std::function<void()> task);
  void run_posted();
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  WebView2Setup setup_;
  std::string label_;
  std::string start_url_;
  std::string document_script_;
  int min_width_;
  int min_height_;
  // The level the user last chose; the view is held to it across
  // navigations, which reset the engine's own.
  double zoom_level_;
  platform::WebViewHooks hooks_;
  std::function<platform::CloseResponse(platform::WebWindow&)> close_handler_;
  HWND hwnd_ = nullptr;
  std::shared_ptr<Win32TrackedWindow> tracked_;
  WindowIcons icons_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  EventRegistrations registrations_;
  // An engine started again answers only to the latest start.
  unsigned engine_generation_ = 0;
  std::optional<std::string> pending_url_;
  std::deque<std::function<void()>> posted_;
  // Pop-ups by the number they were opened under: an answer that arrives
  // after its pop-up has gone finds nothing rather than a freed window.
  std::vector<std::pair<unsigned, std::unique_ptr<PopupWindow>>> popups_;
  unsigned next_popup_ = 0;
  // A navigation has committed and the engine may now reset the zoom.
  bool zoom_reset_expected_ = false;
  RestartBackoff start_over_backoff_;
  bool start_over_pending_ = false;
  bool restart_engine_ = false;
  UnresponsiveRenderer unresponsive_;
  RestartBackoff failed_load_backoff_;
  bool return_pending_ = false;
};

}  // namespace velmora::win
