#pragma once

// The program's icon on a window's title bar and in Alt+Tab, drawn for the
// window's DPI. Private to platform/win.

#include <windows.h>

#include <memory>

namespace velmora::win {

// The program's icon at one of the system's two icon sizes for a DPI, owned.
class WindowIcon {
 public:
  WindowIcon(int width_metric, int height_metric, UINT dpi);
  ~WindowIcon();
  WindowIcon(const WindowIcon&) = delete;
  WindowIcon& operator=(const WindowIcon&) = delete;
  [[nodiscard]] HICON get() const { return icon_; }

 private:
  HICON icon_;
};

// The small and the large image of one window, each at the size the system
// asks for at the window's DPI; a window moved to a monitor of another scale
// gets them again, drawn for it rather than stretched.
class WindowIcons {
 public:
  void set_for(HWND window, UINT dpi);

 private:
  std::unique_ptr<WindowIcon> large_;
  std::unique_ptr<WindowIcon> small_;
};

// A window moved to a monitor of another scale (WM_DPICHANGED): its icons
// drawn again for the new DPI, and the frame the system suggests, which keeps
// the window's logical size; its contents follow in WM_SIZE.
void follow_new_dpi(HWND window, WindowIcons& icons, WPARAM wparam, LPARAM lparam);

// The program's icon group in its own resources.
inline constexpr WORD kProgramIconResource = 32512;

}  // namespace velmora::win
