#pragma once

// An in-process stand-in for the WebView2 engine: an environment, controllers
// and web views that record what the adapter asks of them and raise the
// engine's events when a test says so. Methods the adapter does not call
// answer E_NOTIMPL (webview2_stubs.h, generated from the SDK's header).
//
// It holds to what the engine's documentation promises, not to what the
// adapter happens to expect, and fails where the real engine fails: each
// modelled rule names its source beside it.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/com_ptr.h"
#include "platform/win/webview2_web_window.h"
#include "webview2_stubs.h"

namespace velmora::test {

using win::ComPtr;

class FakeDeferral final : public StubICoreWebView2Deferral {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override;
  int completions = 0;
};

class FakeNewWindowArgs final : public StubICoreWebView2NewWindowRequestedEventArgs {
 public:
  FakeNewWindowArgs(std::wstring uri, bool user_initiated)
      : uri_(std::move(uri)), user_initiated_(user_initiated) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* by_user) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;

  ComPtr<FakeDeferral> deferral = ComPtr<FakeDeferral>::adopt(new FakeDeferral);
  ComPtr<ICoreWebView2> new_window;
  bool handled = false;

 private:
  std::wstring uri_;
  bool user_initiated_;
};

class FakeResponse final : public StubICoreWebView2WebResourceResponse {
 public:
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

class FakeSettings final : public StubICoreWebView2Settings {
 public:
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) override;
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) override;
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override;
  std::optional<BOOL> host_objects, web_messages, dev_tools;
};

class FakeView final : public StubICoreWebView2 {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* h,
                                       EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE
      remove_ContainsFullScreenElementChanged(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* full) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override;

  // The engine's events, raised as the engine would raise them. Each answers
  // what the adapter did with the event's arguments.
  struct NavigationOutcome {
    bool cancelled = false;
  };
  NavigationOutcome raise_navigation_starting(const std::wstring& uri, bool redirected = false);
  ComPtr<FakeNewWindowArgs> raise_new_window(const std::wstring& uri, bool user_initiated = true);
  void raise_navigation_completed(const std::wstring& source);

  // How a load ends, as NavigationCompleted reports it.
  struct LoadOutcome {
    bool success = true;
    int http_status = 200;
    COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // The level the engine keeps for the new document's site.
    double site_zoom = 1.0;
  };
  // A whole top-level navigation in the documented order: NavigationStarting,
  // then (unless cancelled) ContentLoading, a zoom reset for the new site
  // right after it, and NavigationCompleted; a cancelled navigation
  // completes as failed and cancelled, its address never loaded.
  NavigationOutcome navigate_document(const std::wstring& uri, LoadOutcome outcome);
  // The same, for a page that loads.
  NavigationOutcome navigate_document(const std::wstring& uri);
  // A frame's navigation: frames have events of their own, and a document's
  // NavigationStarting handler never hears of them.
  NavigationOutcome raise_frame_navigation_starting(const std::wstring& uri);
  void raise_full_screen(bool full);
  void raise_window_close_requested();
  void raise_title_changed(const std::wstring& title);
  // The response the adapter gave, if any.
  ComPtr<FakeResponse> raise_resource_request(const std::wstring& uri);
  void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  ComPtr<FakeSettings> settings = ComPtr<FakeSettings>::adopt(new FakeSettings);
  std::vector<std::wstring> document_scripts;
  std::vector<std::wstring> navigations;
  std::vector<std::wstring> executed_scripts;
  std::vector<std::wstring> resource_filters;
  std::wstring source;
  std::wstring title;

  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
  ComPtr<ICoreWebView2DocumentTitleChangedEventHandler> title_changed;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> process_failed;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> content_loading;
  ComPtr<ICoreWebView2ContainsFullScreenElementChangedEventHandler> full_screen_changed;
  ComPtr<ICoreWebView2WindowCloseRequestedEventHandler> close_requested;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting;
  BOOL full_screen = FALSE;

  // Set by the environment that made this view.
  class FakeEnvironment* environment = nullptr;
  class FakeController* controller = nullptr;
  // "After running Close, all methods fail and event handlers stop
  // running" (ICoreWebView2Controller::Close).
  bool closed = false;
  // The registration (by event name, such as L"NavigationStarting") that
  // this view refuses, as a failed registration returns its HRESULT.
  std::wstring refused_registration;
  void release_handlers();
};

class FakeController final : public StubICoreWebView2Controller {
 public:
  FakeController(HWND parent_window, ComPtr<FakeView> web_view)
      : parent(parent_window), view(std::move(web_view)) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override;

  // The user zooms the page, as the engine reports it.
  void raise_zoom_changed(double factor);

  HWND parent;
  ComPtr<FakeView> view;
  RECT bounds{};
  BOOL visible = FALSE;
  int focus_moves = 0;
  int position_notices = 0;
  bool closed = false;
  double zoom_factor = 1.0;
  ComPtr<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed;
};

class FakeEnvironment final : public StubICoreWebView2Environment {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;

  std::vector<ComPtr<FakeController>> controllers;
  // Whether the next controller asked for reports a failure when it
  // completes, as a runtime that cannot make the view does.
  bool fail_next_controller = false;
  // The next view made refuses this registration.
  std::wstring refuse_registration;
  // Controllers are made asynchronously: when set, their completions wait
  // for complete_held_controllers().
  bool hold_controllers = false;
  void complete_held_controllers();

 private:
  std::vector<std::pair<HWND, ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>>
      held_;
};

// How a start of the engine goes wrong after the seam has returned.
enum class StartFailure { Environment, Controller };

// The environment-creation seam, answered by a new fake environment every
// time, as a restarted engine would be. Records what it was asked.
struct FakeEngine {
  win::WebView2EnvironmentFactory factory();
  // The latest environment, or null before the first.
  [[nodiscard]] FakeEnvironment* environment() const;
  // The main window's controller and view: the first the latest environment made.
  [[nodiscard]] FakeController& main_controller() const;
  [[nodiscard]] FakeView& main_view() const;

  HRESULT answer = S_OK;  // What the seam returns; a failure starts nothing.
  // The next starts that fail when they complete, one each, in order.
  std::deque<StartFailure> start_failures;
  // The first view of the next environment refuses this registration.
  std::wstring refuse_registration;
  std::vector<std::wstring> user_data_folders;
  std::vector<std::wstring> browser_arguments;
  std::vector<ComPtr<FakeEnvironment>> environments;
};

}  // namespace velmora::test
