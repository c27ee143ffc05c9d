#pragma once

// A window the web view opened for a page of its own (a sign-in flow's
// pop-up, a page's window.open). It carries the main window's navigation
// policy, follows focus, moves and the monitor's scale as the main window
// does, and goes (its page, its sound, its window) as soon as its page or
// its user closes it. Private to platform/win.

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/win/com_ptr.h"
#include "platform/win/webview2_registrations.h"
#include "platform/win/webview2_sdk.h"
#include "platform/win/window_icons.h"

namespace velmora::win {

class PopupWindow;

struct PopupHooks {
  // Each top-level navigation of the pop-up's page, judged as the main
  // window judges its own.
  std::function<HRESULT(ICoreWebView2NavigationStartingEventArgs*)> navigation_starting;
  // The pop-up's page asks for a window of its own.
  std::function<HRESULT(ICoreWebView2NewWindowRequestedEventArgs*)> new_window;
  // The pop-up is to go: its page called window.close() or its user closed
  // it. Called from the pop-up's own handlers, so the owner destroys it only
  // from a later message.
  std::function<void(PopupWindow&)> closed;
};

class PopupWindow {
 public:
  // A hidden window of `width` × `height` physical pixels, or null.
  [[nodiscard]] static std::unique_ptr<PopupWindow> create(int width, int height, PopupHooks hooks);
  ~PopupWindow();
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  // Puts the engine's view in the window with its handlers and shows it.
  // A view whose handlers cannot all be registered is refused: without its
  // navigation policy no page may run in it.
  [[nodiscard]] HRESULT attach(ComPtr<ICoreWebView2Controller> controller);

 private:
  explicit PopupWindow(PopupHooks hooks) : hooks_(std::move(hooks)) {}
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void ask_to_close();

  PopupHooks hooks_;
  HWND hwnd_ = nullptr;
  WindowIcons icons_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  EventRegistrations registrations_;
  bool closing_ = false;
};

}  // namespace velmora::win
