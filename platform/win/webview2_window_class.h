#pragma once

// The window classes of the web view's windows. Private to platform/win.

#include <windows.h>

#include "config/build_settings.h"
#include "platform/win/window_icons.h"

namespace velmora::win {

// The start page's own background, so a window never flashes white before
// the engine paints.
inline constexpr COLORREF kWebViewBackground =
    RGB(build::kStartPageBackground.red, build::kStartPageBackground.green,
        build::kStartPageBackground.blue);

// Registers `name` once per process. The background brush is made once and
// shared by every class, since a class keeps it for the life of the process.
inline void register_web_view_window_class(const wchar_t* name, WNDPROC procedure) {
  static const HBRUSH background = CreateSolidBrush(kWebViewBackground);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (GetClassInfoExW(GetModuleHandleW(nullptr), name, &existing)) return;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource));
  window_class.lpszClassName = name;
  RegisterClassExW(&window_class);
}

}  // namespace velmora::win
