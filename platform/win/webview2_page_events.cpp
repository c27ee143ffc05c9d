// What the main window's pages do: navigations judged before any request,
// loads that got no answer, titles, zoom, full screen and new windows.

#include <optional>
#include <utility>

#include "base/url.h"
#include "platform/win/web_view_host.h"
#include "platform/win/webview2_events.h"
#include "platform/win/webview2_strings.h"
#include "platform/win/webview2_window_impl.h"
#include "platform/win/wide.h"
#include "web/local_url.h"

namespace velmora::win {
namespace {

// Failures that are no failure of the page: a navigation our own policy or
// a newer navigation cancelled, one the page or a download stopped, and the
// engine asking for credentials.
bool load_failed_of_itself(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Decided at once, before any request is sent; server redirects come back
// here one by one. Frames raise another event, which is left alone.
HRESULT WebView2WindowImpl::judge_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  const std::optional<Url> url = allow_navigation(args);
  if (url && hooks_.page_load) hooks_.page_load(*this, *url, platform::LoadEvent::Started);
  return S_OK;
}

std::optional<Url> WebView2WindowImpl::allow_navigation(
    ICoreWebView2NavigationStartingEventArgs* navigation) {
  LPWSTR raw = nullptr;
  std::optional<Url> url;
  if (SUCCEEDED(navigation->get_Uri(&raw))) url = Url::split(take_engine_string(raw));
  // An address that does not parse goes nowhere, in the window or out.
  // Asked once: on Cancel the hook has already handed the address on.
  if (!url ||
      (hooks_.navigation && hooks_.navigation(*url) == platform::NavigationDecision::Cancel)) {
    navigation->put_Cancel(TRUE);
    return std::nullopt;
  }
  return url;
}

// The engine resets the zoom for the new document right after this, if it
// resets it at all.
HRESULT WebView2WindowImpl::on_content_loading() {
  zoom_reset_expected_ = true;
  return S_OK;
}

HRESULT WebView2WindowImpl::on_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
  zoom_reset_expected_ = false;
  if (!view_) return S_OK;
  // After a failed load the engine reports the address that failed, while
  // its own error page is the document shown.
  LPWSTR raw = nullptr;
  if (FAILED(view_->get_Source(&raw))) return S_OK;
  const std::optional<Url> url = Url::split(take_engine_string(raw));
  if (!url) return S_OK;

  // A load that got no HTTP answer at all (no network, a refused
  // connection, a name that does not resolve) comes back to the start page,
  // which finds the Workspace again. A page the server answered, even with
  // 4xx or 5xx, is the server's own and stays.
  BOOL success = TRUE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int http_status = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> detailed;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                     reinterpret_cast<void**>(detailed.put()))) &&
      detailed) {
    detailed->get_HttpStatusCode(&http_status);
  }
  if (SUCCEEDED(args->get_IsSuccess(&success)) && !success &&
      SUCCEEDED(args->get_WebErrorStatus(&status)) && http_status == 0 &&
      load_failed_of_itself(status) && !is_local_url(*url)) {
    return_to_start_page();
    return S_OK;
  }
  unresponsive_.reset();
  if (hooks_.page_load) hooks_.page_load(*this, *url, platform::LoadEvent::Finished);
  return S_OK;
}

// Failures in a row wait longer each time, as starting the engine over
// does, so a Workspace that the start page finds but that never loads
// cannot keep the two pages loading each other.
void WebView2WindowImpl::return_to_start_page() {
  if (return_pending_) return;
  const auto now = RestartBackoff::Clock::now();
  const auto wait = failed_load_backoff_.failure_at(now);
  failed_load_backoff_.started_over_at(now + wait);
  return_pending_ = true;
  defer(Deferred::ReturnToStart, wait);
}

HRESULT WebView2WindowImpl::on_title() {
  if (!hooks_.title_changed || !view_) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(view_->get_DocumentTitle(&raw))) return S_OK;
  hooks_.title_changed(*this, take_engine_string(raw));
  return S_OK;
}

// The engine reports the user's own changes (keys, wheel, pinch) and also
// the level it sets for a new document right after its content starts
// loading. The latter is no choice of the user's: the view is put back to
// the level the user chose, which setting it does not report again.
HRESULT WebView2WindowImpl::on_zoom(ICoreWebView2Controller* controller) {
  double level = 0;
  if (!controller || FAILED(controller->get_ZoomFactor(&level))) return S_OK;
  if (std::exchange(zoom_reset_expected_, false)) {
    if (level != zoom_level_) controller->put_ZoomFactor(zoom_level_);
    return S_OK;
  }
  if (level == zoom_level_) return S_OK;
  zoom_level_ = level;
  if (hooks_.zoom_changed) hooks_.zoom_changed(level);
  return S_OK;
}

// A page's element (a video, most often) went full screen or came back: the
// whole window follows, as on the other desktops, from the next message.
HRESULT WebView2WindowImpl::on_full_screen() {
  BOOL full = FALSE;
  if (!view_ || FAILED(view_->get_ContainsFullScreenElement(&full))) return S_OK;
  const platform::FullScreen wanted = full ? platform::FullScreen::On : platform::FullScreen::Off;
  post([this, wanted] {
    if (tracked_) (void)tracked_->set_full_screen(wanted);
  });
  return S_OK;
}

// The engine holds the request open until the hook has answered, which it
// does from a message of its own, never inside the engine's event.
HRESULT WebView2WindowImpl::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return args->put_Handled(TRUE);
  const std::string address = take_engine_string(raw);
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return args->put_Handled(TRUE);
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

// A pop-up's page gets a window of its own only for a user's gesture, and
// then under the same rules as the main window's pages.
HRESULT WebView2WindowImpl::on_popup_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  BOOL by_user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&by_user)) || !by_user) return args->put_Handled(TRUE);
  return on_new_window(args);
}

void WebView2WindowImpl::open_popup(ComPtr<ICoreWebView2NewWindowRequestedEventArgs> args,
                                    ComPtr<ICoreWebView2Deferral> deferral) {
  const unsigned id = ++next_popup_;
  PopupHooks popup_hooks{
      // The pop-up's own loads are no page load of the main window's.
      .navigation_starting =
          [this](ICoreWebView2NavigationStartingEventArgs* navigation) {
            (void)allow_navigation(navigation);
            return S_OK;
          },
      .new_window =
          [this](ICoreWebView2NewWindowRequestedEventArgs* request) {
            return on_popup_new_window(request);
          },
      .closed = [this, id](PopupWindow&) { post([this, id] { forget_popup(id); }); },
  };
  auto popup = PopupWindow::create(scaled(800, hwnd_), scaled(600, hwnd_), std::move(popup_hooks));
  if (!popup) {
    args->put_Handled(TRUE);
    deferral->Complete();
    return;
  }
  const HWND popup_window = popup->hwnd();
  popups_.emplace_back(id, std::move(popup));
  auto completed = ControllerCompleted::make(
      [this, id, args, deferral](HRESULT result, ICoreWebView2Controller* controller) {
        PopupWindow* window = find_popup(id);
        ComPtr<ICoreWebView2> view;
        if (window && SUCCEEDED(result) && controller &&
            SUCCEEDED(controller->get_CoreWebView2(view.put())) && view &&
            SUCCEEDED(window->attach(ComPtr<ICoreWebView2Controller>::retain(controller)))) {
          args->put_NewWindow(view.get());
        } else {
          // The pop-up went meanwhile (its main window's engine failed) or
          // its view could not be made whole: the page gets no window.
          if (controller) controller->Close();
          args->put_Handled(TRUE);
          forget_popup(id);
        }
        deferral->Complete();
        return S_OK;
      });
  if (FAILED(environment_->CreateCoreWebView2Controller(popup_window, completed.get()))) {
    args->put_Handled(TRUE);
    deferral->Complete();
    forget_popup(id);
  }
}

PopupWindow* WebView2WindowImpl::find_popup(unsigned id) const {
  for (const auto& [number, popup] : popups_) {
    if (number == id) return popup.get();
  }
  return nullptr;
}

void WebView2WindowImpl::forget_popup(unsigned id) {
  std::erase_if(popups_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace velmora::win
