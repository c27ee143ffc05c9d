/*
 * Loads the program's icon in two sizes for a DPI, gives both to a window, and does so again when
 * that DPI changes.
 */
#include "platform/win/window_icons.h"

namespace velmora::win {

WindowIcon::WindowIcon(int width_metric, int height_metric, UINT dpi)
    : icon_(static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kProgramIconResource), IMAGE_ICON,
                     GetSystemMetricsForDpi(width_metric, dpi),
                     GetSystemMetricsForDpi(height_metric, dpi), LR_DEFAULTCOLOR))) {}

WindowIcon::~WindowIcon() {
  // Loaded without LR_SHARED, so the icon is this object's to destroy.
  if (icon_) DestroyIcon(icon_);
}

void WindowIcons::set_for(HWND window, UINT dpi) {
  auto large = std::make_unique<WindowIcon>(SM_CXICON, SM_CYICON, dpi);
  auto small = std::make_unique<WindowIcon>(SM_CXSMICON, SM_CYSMICON, dpi);
  // The window keeps using the old images until it is given the new ones, so
  // those go only after.
  if (large->get()) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large->get()));
    large_ = std::move(large);
  }
  // Tested apart from the large one: a size that fails to load leaves the window its former image.
  if (small->get()) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small->get()));
    small_ = std::move(small);
  }
}

void follow_new_dpi(HWND window, WindowIcons& icons, WPARAM wparam, LPARAM lparam) {
  // Both words of wparam carry the same DPI, so either would do.
  icons.set_for(window, HIWORD(wparam));
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  // SetWindowPos takes a size, not edges: left 100 and right 900 make a width of 800.
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace velmora::win
