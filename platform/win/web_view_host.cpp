/*
 * Converts lengths to the window's DPI and keeps a web view's controller in step with its window,
 * reading the client area afresh on every WM_SIZE.
 */
#include "platform/win/web_view_host.h"

namespace velmora::win {

int scaled(int logical, HWND window) {
  // At 144 DPI, 10 becomes 10 * 144 / 96 = 15; MulDiv rounds to the nearest integer.
  return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), USER_DEFAULT_SCREEN_DPI);
}

RECT client_bounds(HWND window) {
  RECT bounds{};
  GetClientRect(window, &bounds);
  return bounds;
}

bool pass_to_view(ICoreWebView2Controller* controller, HWND window, UINT message) {
  switch (message) {
    case WM_SIZE:
      if (controller) controller->put_Bounds(client_bounds(window));
      return true;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      return true;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return true;
    default:
      return false;
  }
}

}  // namespace velmora::win
