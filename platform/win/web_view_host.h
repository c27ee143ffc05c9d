#pragma once

// A window that holds a web view's controller, the main window's and the
// pop-ups' alike: its sizes in the view's terms, and the messages of the
// window that the view must hear. Private to platform/win.

#include <windows.h>

#include "platform/win/webview2_sdk.h"

namespace velmora::win {

// A length in logical pixels on the window's monitor.
[[nodiscard]] int scaled(int logical, HWND window);

// The window's client area, which the view fills.
[[nodiscard]] RECT client_bounds(HWND window);

// The view follows the window's size, hears its moves (the engine places its
// own pop-ups, such as a select's list, from there) and takes the keyboard
// focus the window gets. Answers whether `message` was one of those; the
// window then answers it with 0. Nothing happens without a controller.
bool pass_to_view(ICoreWebView2Controller* controller, HWND window, UINT message);

}  // namespace velmora::win
