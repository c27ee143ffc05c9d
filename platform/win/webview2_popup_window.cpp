/*
 * Runs a top-level window that hosts one extra browser view. It is created hidden and empty; a
 * controller is attached later, and only a complete attach shows it. Page requests go out through
 * the owner's hooks. Closing hides the window and tells the owner, and destroying the object then
 * ends both page and window.
 */
#include "platform/win/webview2_popup_window.h"

#include "platform/win/web_view_host.h"
#include "platform/win/webview2_events.h"
#include "platform/win/webview2_window_class.h"

namespace velmora::win {
namespace {

constexpr wchar_t kPopupClass[] = L"VelmoraIaWebView2Popup";

}  // namespace

std::unique_ptr<PopupWindow> PopupWindow::create(int width, int height, PopupHooks hooks) {
  register_web_view_window_class(kPopupClass, &PopupWindow::procedure);
  std::unique_ptr<PopupWindow> popup(new PopupWindow(std::move(hooks)));
  // The object travels as the creation parameter, so the window procedure can find it while hwnd_
  // is still unset.
  popup->hwnd_ =
      CreateWindowExW(0, kPopupClass, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, width,
                      height, nullptr, nullptr, GetModuleHandleW(nullptr), popup.get());
  if (!popup->hwnd_) return nullptr;
  popup->icons_.set_for(popup->hwnd_, GetDpiForWindow(popup->hwnd_));
  return popup;
}

PopupWindow::~PopupWindow() {
  // The handlers capture this, so they go before the controller closes.
  registrations_.remove_all();
  // Closing the controller ends the page at once, its sound included.
  if (controller_) controller_->Close();
  if (hwnd_) {
    // DestroyWindow sends messages synchronously; with the pointer cleared they get default
    // handling instead of reaching a half-destroyed object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Does not take the controller if it has no view; a later failure leaves it held here, with the
// window still hidden.
HRESULT PopupWindow::attach(ComPtr<ICoreWebView2Controller> controller) {
  ComPtr<ICoreWebView2> view;
  HRESULT result = controller->get_CoreWebView2(view.put());
  if (FAILED(result) || !view) return FAILED(result) ? result : E_POINTER;
  controller_ = std::move(controller);
  view_ = view;
  const HRESULT results[] = {
      registrations_.add(
          view_.get(), &ICoreWebView2::add_NavigationStarting,
          &ICoreWebView2::remove_NavigationStarting,
          NavigationStarting::make(
              [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return hooks_.navigation_starting ? hooks_.navigation_starting(args)
                                                  : args->put_Cancel(TRUE);
              })),
      registrations_.add(
          view_.get(), &ICoreWebView2::add_NewWindowRequested,
          &ICoreWebView2::remove_NewWindowRequested,
          NewWindowRequested::make(
              [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Handled with no new window set means the page's request opens nothing.
                return hooks_.new_window ? hooks_.new_window(args) : args->put_Handled(TRUE);
              })),
      registrations_.add(view_.get(), &ICoreWebView2::add_WindowCloseRequested,
                         &ICoreWebView2::remove_WindowCloseRequested,
                         WindowCloseRequested::make([this](ICoreWebView2*, IUnknown*) {
                           ask_to_close();
                           return S_OK;
                         })),
  };
  for (HRESULT registered : results) {
    if (FAILED(registered)) return registered;
  }
  controller_->put_Bounds(client_bounds(hwnd_));
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  return S_OK;
}

// Reached from the page's own close and from WM_CLOSE; closing_ is never reset, so the owner hears
// at most once. The hook must not destroy the object directly, since an engine event or window
// message may still be running on it.
void PopupWindow::ask_to_close() {
  if (closing_) return;
  closing_ = true;
  // Out of sight at once; the owner ends the page from its next message.
  ShowWindow(hwnd_, SW_HIDE);
  if (controller_) controller_->put_IsVisible(FALSE);
  if (hooks_.closed) hooks_.closed(*this);
}

LRESULT CALLBACK PopupWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<PopupWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE, such as WM_GETMINMAXINFO, find no object yet.
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (pass_to_view(self->controller_.get(), hwnd, message)) return 0;
  switch (message) {
    case WM_DPICHANGED:
      follow_new_dpi(hwnd, self->icons_, wparam, lparam);
      return 0;
    case WM_CLOSE:
      self->ask_to_close();
      // DefWindowProcW would destroy the window here, with the page still attached.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace velmora::win
