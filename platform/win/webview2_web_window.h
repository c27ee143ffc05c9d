#pragma once

// The main window's web view on Windows: a top-level window filled by a
// WebView2 controller, carrying the shell's hooks. The engine is reached only
// through the environment-creation seam, so a test can hand in its own.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/web_window.h"
#include "platform/window_geometry.h"
#include "web/local_request.h"

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace velmora::win {

// Starts creating an engine environment rooted in `user_data_folder` with
// `browser_arguments`, and answers through `completed` later, on the UI
// thread. A failed HRESULT means nothing was started.
using WebView2EnvironmentFactory = std::function<HRESULT(
    const std::wstring& user_data_folder, const std::wstring& browser_arguments,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// How far the engine has come up; told once per start.
enum class EngineMilestone { EnvironmentReady, ControllerReady };

struct WebView2Setup {
  WebView2EnvironmentFactory create_environment;
  std::wstring user_data_folder;
  std::wstring browser_arguments;
  // The host answered by `serve_local` over http, never by the network.
  std::string local_host;
  std::function<Result<LocalResponse>(std::string_view request_url)> serve_local;
  // Hear of the window once it exists and its engine has started, before it
  // is shown, so they may place it first. Each must outlive the window.
  std::vector<platform::WindowCreationObserver*> observers;
  // Told as the engine comes up, on the UI thread; a start that is measured
  // takes its times from here.
  std::function<void(EngineMilestone)> milestone;
};

class WebView2Window : public platform::WebWindow {
 public:
  [[nodiscard]] virtual HWND hwnd() const = 0;
  // The window as the window-state facility sees it.
  [[nodiscard]] virtual std::shared_ptr<platform::TrackedWindow> tracked() const = 0;
};

// Creates the window (centred when asked), starts the engine, tells the
// observers, which may place it elsewhere, and shows it if they have not. An
// environment that cannot be started fails the creation with its HRESULT in
// the error text, and in `environment_result` when asked (the loader's
// missing-runtime answer is told by webview2_runtime_missing).
[[nodiscard]] Result<std::unique_ptr<WebView2Window>> create_webview2_window(
    WebView2Setup setup, const platform::WebWindowSettings& settings, platform::WebViewHooks hooks,
    HRESULT* environment_result = nullptr);

}  // namespace velmora::win
