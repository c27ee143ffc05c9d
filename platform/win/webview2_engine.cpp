// The main window's engine: started, given its handlers, started again after
// a failure, and closed.

#include <chrono>

#include "platform/win/web_view_host.h"
#include "platform/win/webview2_events.h"
#include "platform/win/webview2_local_origin.h"
#include "platform/win/webview2_window_impl.h"
#include "platform/win/wide.h"

namespace velmora::win {

HRESULT WebView2WindowImpl::start_engine() {
  start_over_backoff_.started_over_at(RestartBackoff::Clock::now());
  auto completed = EnvironmentCompleted::make(
      [this, generation = ++engine_generation_](HRESULT result, ICoreWebView2Environment* env) {
        if (generation != engine_generation_) return S_OK;
        if (FAILED(result) || !env) {
          engine_failed_to_start();
          return S_OK;
        }
        environment_ = ComPtr<ICoreWebView2Environment>::retain(env);
        if (setup_.milestone) setup_.milestone(EngineMilestone::EnvironmentReady);
        if (FAILED(create_controller(generation))) engine_failed_to_start();
        return S_OK;
      });
  return setup_.create_environment(setup_.user_data_folder, setup_.browser_arguments,
                                   completed.get());
}

HRESULT WebView2WindowImpl::create_controller(unsigned generation) {
  auto completed = ControllerCompleted::make(
      [this, generation](HRESULT result, ICoreWebView2Controller* controller) {
        if (generation != engine_generation_) return S_OK;
        if (FAILED(result) || !controller) {
          engine_failed_to_start();
          return S_OK;
        }
        controller_ = ComPtr<ICoreWebView2Controller>::retain(controller);
        if (setup_.milestone) setup_.milestone(EngineMilestone::ControllerReady);
        if (FAILED(attach_view())) engine_failed_to_start();
        return S_OK;
      });
  return environment_->CreateCoreWebView2Controller(hwnd_, completed.get());
}

HRESULT WebView2WindowImpl::attach_view() {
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

  // The engine puts this script into frames as well as into the top
  // document; the script holds back in frames by itself.
  if (!document_script_.empty()) {
    auto added = ScriptAdded::make([](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT result =
        view_->AddScriptToExecuteOnDocumentCreated(widen(document_script_).c_str(), added.get());
    if (FAILED(result)) return result;
  }

  // Nothing is loaded until every handler is in place: a view without its
  // navigation policy must not show a single page.
  const HRESULT registered = register_view_handlers();
  if (FAILED(registered)) return registered;

  controller_->put_Bounds(client_bounds(hwnd_));
  // A view started again keeps the level the user last chose.
  controller_->put_ZoomFactor(zoom_level_);
  controller_->put_IsVisible(IsWindowVisible(hwnd_));
  if (GetForegroundWindow() == hwnd_) {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  const std::string first = pending_url_ ? *pending_url_ : start_url_;
  pending_url_.reset();
  return view_->Navigate(widen(first).c_str());
}

HRESULT WebView2WindowImpl::register_view_handlers() {
  ICoreWebView2* view = view_.get();
  const HRESULT filtered = view->AddWebResourceRequestedFilter(
      widen("http://" + setup_.local_host + "/*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(filtered)) return filtered;
  const HRESULT results[] = {
      registrations_.add(
          view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
          NavigationStarting::make(
              [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return judge_navigation(args);
              })),
      registrations_.add(
          view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
          ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            return on_content_loading();
          })),
      registrations_.add(
          view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
          NavigationCompleted::make(
              [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                return on_completed(args);
              })),
      registrations_.add(
          view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
          NewWindowRequested::make(
              [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return on_new_window(args);
              })),
      registrations_.add(
          view, &ICoreWebView2::add_DocumentTitleChanged,
          &ICoreWebView2::remove_DocumentTitleChanged,
          TitleChanged::make([this](ICoreWebView2*, IUnknown*) { return on_title(); })),
      registrations_.add(
          view, &ICoreWebView2::add_WebResourceRequested,
          &ICoreWebView2::remove_WebResourceRequested,
          ResourceRequested::make(
              [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return answer_local_request(environment_.get(), args, setup_.serve_local);
              })),
      registrations_.add(
          view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
          ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return on_process_failed(args);
          })),
      registrations_.add(
          view, &ICoreWebView2::add_ContainsFullScreenElementChanged,
          &ICoreWebView2::remove_ContainsFullScreenElementChanged,
          FullScreenChanged::make([this](ICoreWebView2*, IUnknown*) { return on_full_screen(); })),
      registrations_.add(controller_.get(), &ICoreWebView2Controller::add_ZoomFactorChanged,
                         &ICoreWebView2Controller::remove_ZoomFactorChanged,
                         ZoomChanged::make([this](ICoreWebView2Controller* controller, IUnknown*) {
                           return on_zoom(controller);
                         })),
  };
  for (HRESULT result : results) {
    if (FAILED(result)) return result;
  }
  return S_OK;
}

void WebView2WindowImpl::close_engine() {
  registrations_.remove_all();
  if (controller_) controller_->Close();
  view_.reset();
  controller_.reset();
  environment_.reset();
  zoom_reset_expected_ = false;
}

// A renderer or browser process that ended takes the page with it: the
// window starts over on its first page, which finds the Workspace again,
// and closes the pop-ups, whose pages shared that process. When the browser
// process itself is gone, the environment is started again. A renderer
// that does not answer is given time first: the report repeats every few
// seconds and may mean no more than a busy machine, and starting over would
// throw away what the user typed.
HRESULT WebView2WindowImpl::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      restart_engine_ = true;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      if (unresponsive_.reported_at(UnresponsiveRenderer::Clock::now()) == RendererVerdict::Wait) {
        return S_OK;
      }
      // A renderer that does not answer cannot be asked to navigate: the
      // engine is closed and started anew, which ends it.
      restart_engine_ = true;
      break;
    default:
      return S_OK;  // Frames, the GPU and helpers: the engine recovers by itself.
  }
  post([this] { popups_.clear(); });
  schedule_start_over();
  return S_OK;
}

// An engine that does not come up (its environment, the view's controller
// or the view itself fails after start-up has returned, or one of its
// handlers cannot be registered) would leave the window blank for good. It
// is started again as after a lost browser process, with the same waits, so
// a passing fault (the runtime being updated, the data folder held by a
// closing copy) heals by itself and a lasting one costs one attempt at the
// longest wait.
void WebView2WindowImpl::engine_failed_to_start() {
  restart_engine_ = true;
  schedule_start_over();
}

void WebView2WindowImpl::schedule_start_over() {
  if (start_over_pending_) return;
  start_over_pending_ = true;
  defer(Deferred::StartOver, start_over_backoff_.failure_at(RestartBackoff::Clock::now()));
}

void WebView2WindowImpl::start_over() {
  start_over_pending_ = false;
  unresponsive_.reset();
  if (restart_engine_ || !view_) {
    restart_engine_ = false;
    close_engine();
    // Starting the engine counts as the start-over for the back-off.
    if (FAILED(start_engine())) engine_failed_to_start();
    return;
  }
  start_over_backoff_.started_over_at(RestartBackoff::Clock::now());
  view_->Navigate(widen(start_url_).c_str());
}

}  // namespace velmora::win
