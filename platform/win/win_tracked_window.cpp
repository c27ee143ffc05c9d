/*
 * Reads and changes the geometry and show state of one top-level window, and reports its moves,
 * resizes and close requests to the subscriber. The window procedure passes messages to observe,
 * which drops moves and resizes that change nothing. Full screen is a state kept here: windowed_
 * holds the style and placement to return to, and while it is set, changes to frame, place, size
 * or maximized state go into that copy and show on return. Position and size are applied directly
 * to a normal window, and otherwise go through normal_rect and set_normal_rect.
 */
#include "platform/win/win_tracked_window.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::win {
namespace {

// Added and removed as one group by set_decorations and full screen, while is_decorated looks at
// the caption alone.
constexpr LONG_PTR kDecorationStyles =
    WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Moves and resizes made with these flags neither activate the window nor change its place in the
// stacking order.
constexpr UINT kQuietly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

Error closed() {
  return Error("the window is closed");
}

// A placement's rectangles are in workspace coordinates: relative to the
// work area of their monitor, not to the desktop. This is how far the work
// area's corner lies from the monitor's for a rectangle on the desktop.
POINT workspace_offset(const RECT& screen_rect) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromRect(&screen_rect, MONITOR_DEFAULTTONEAREST), &info)) {
    return {0, 0};
  }
  // With a 40-pixel taskbar along the top of a monitor at 0,0 this is {0, 40}: a window at desktop
  // y 100 is stored in a placement as y 60.
  return {info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // TRUE continues the enumeration, so a monitor that cannot be read is left out and the rest are
  // still listed.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& area = info.rcMonitor;
  const RECT& work = info.rcWork;
  reinterpret_cast<std::vector<platform::MonitorArea>*>(data)->push_back(
      {{area.left, area.top},
       {static_cast<std::uint32_t>(area.right - area.left),
        static_cast<std::uint32_t>(area.bottom - area.top)},
       {work.left, work.top},
       {static_cast<std::uint32_t>(work.right - work.left),
        static_cast<std::uint32_t>(work.bottom - work.top)}});
  return TRUE;
}

}  // namespace

std::shared_ptr<Win32TrackedWindow> Win32TrackedWindow::create(HWND hwnd, std::string label) {
  return std::shared_ptr<Win32TrackedWindow>(new Win32TrackedWindow(hwnd, std::move(label)));
}

// Runs before the window procedure acts on the message, and only reports: it never consumes one.
void Win32TrackedWindow::observe(UINT message) {
  if (!hwnd_) return;
  switch (message) {
    case WM_MOVE: {
      // A minimized window is parked far off the desktop; that is no place
      // the user chose.
      if (IsIconic(hwnd_)) return;
      const auto position = outer_position();
      // The first test catches a failed read, the second a read that has no position to give.
      if (!position || !*position) return;
      const platform::PhysicalPosition now = **position;
      if (last_position_ && last_position_->x == now.x && last_position_->y == now.y) return;
      // Stored before the callback runs: if the subscriber moves the window from there, the nested
      // WM_MOVE is compared with this position and not with an older one.
      last_position_ = now;
      if (events_.moved) events_.moved(now);
      return;
    }
    case WM_SIZE: {
      if (IsIconic(hwnd_)) return;
      const auto size = inner_size();
      if (!size) return;
      if (last_size_ && last_size_->width == size->width && last_size_->height == size->height) {
        return;
      }
      last_size_ = *size;
      if (events_.resized) events_.resized(*size);
      return;
    }
    case WM_CLOSE:
      if (events_.close_requested) events_.close_requested();
      return;
    default:
      return;
  }
}

Result<platform::PhysicalSize> Win32TrackedWindow::inner_size() const {
  if (!hwnd_) return closed();
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return Error("cannot read the window's client area");
  return platform::PhysicalSize{static_cast<std::uint32_t>(client.right - client.left),
                                static_cast<std::uint32_t>(client.bottom - client.top)};
}

Result<std::optional<platform::PhysicalPosition>> Win32TrackedWindow::outer_position() const {
  if (!hwnd_) return closed();
  RECT frame{};
  if (!GetWindowRect(hwnd_, &frame)) return Error("cannot read the window's frame");
  return std::optional<platform::PhysicalPosition>(
      platform::PhysicalPosition{frame.left, frame.top});
}

Result<bool> Win32TrackedWindow::is_maximized() const {
  if (!hwnd_) return closed();
  return IsZoomed(hwnd_) != FALSE;
}

Result<bool> Win32TrackedWindow::is_minimized() const {
  if (!hwnd_) return closed();
  return IsIconic(hwnd_) != FALSE;
}

Result<bool> Win32TrackedWindow::is_visible() const {
  if (!hwnd_) return closed();
  return IsWindowVisible(hwnd_) != FALSE;
}

Result<bool> Win32TrackedWindow::is_decorated() const {
  if (!hwnd_) return closed();
  // While full screen the window lends its frame out; it comes back after.
  const LONG_PTR style = windowed_ ? windowed_->style : GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // WS_CAPTION is made of two bits, one of them shared with WS_BORDER, so both must be set; a
  // plain border does not count as decorated.
  return (style & WS_CAPTION) == WS_CAPTION;
}

Result<bool> Win32TrackedWindow::is_fullscreen() const {
  if (!hwnd_) return closed();
  return windowed_.has_value();
}

// Grows a client area at 0,0 outwards by the frame, so left and top turn negative. With an 8-pixel
// border and 31 pixels on top, 800 × 600 becomes {-8, -31, 808, 608}, which is 816 × 639. The
// style is read from the window, so a new style must be set before this is called.
SIZE Win32TrackedWindow::outer_size_for(LONG width, LONG height) const {
  RECT frame{0, 0, width, height};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                           GetDpiForWindow(hwnd_));
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Takes desktop coordinates. Callers have checked hwnd_ already. In full screen only the saved
// placement changes, and the window moves there when full screen ends.
Result<void> Win32TrackedWindow::set_normal_rect(const RECT& screen_rect) {
  if (windowed_) {
    const POINT offset = workspace_offset(screen_rect);
    windowed_->placement.rcNormalPosition = {
        screen_rect.left - offset.x, screen_rect.top - offset.y, screen_rect.right - offset.x,
        screen_rect.bottom - offset.y};
    return ok();
  }
  // SetWindowPos works in desktop coordinates, so a normal window needs no workspace offset.
  if (!IsZoomed(hwnd_) && !IsIconic(hwnd_)) {
    if (!SetWindowPos(hwnd_, nullptr, screen_rect.left, screen_rect.top,
                      screen_rect.right - screen_rect.left, screen_rect.bottom - screen_rect.top,
                      kQuietly)) {
      return Error("cannot move the window");
    }
    return ok();
  }
  // Maximized or minimized: the place it comes back to is changed, the
  // window stays as it is.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (!GetWindowPlacement(hwnd_, &placement)) return Error("cannot read the window's placement");
  const POINT offset = workspace_offset(screen_rect);
  placement.rcNormalPosition = {screen_rect.left - offset.x, screen_rect.top - offset.y,
                                screen_rect.right - offset.x, screen_rect.bottom - offset.y};
  placement.flags = 0;
  // The placement's own state, except that a hidden window stays hidden.
  if (!IsWindowVisible(hwnd_)) placement.showCmd = SW_HIDE;
  if (!SetWindowPlacement(hwnd_, &placement)) return Error("cannot place the window");
  return ok();
}

Result<void> Win32TrackedWindow::set_decorations(platform::Decorations decorations) {
  if (!hwnd_) return closed();
  const auto apply = [decorations](LONG_PTR style) {
    return decorations == platform::Decorations::Shown ? style | kDecorationStyles
                                                       : style & ~kDecorationStyles;
  };
  // The live style stays bare in full screen; the choice is applied when set_full_screen restores
  // the saved style.
  if (windowed_) {
    windowed_->style = apply(windowed_->style);
    return ok();
  }
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  if (apply(style) == style) return ok();
  // The client area keeps its size; the frame grows or shrinks around it.
  const platform::PhysicalSize inner = TRY(inner_size());
  // The order matters: the inner size was read under the old frame, and outer_size_for must see
  // the new style.
  SetWindowLongPtrW(hwnd_, GWL_STYLE, apply(style));
  const SIZE outer =
      outer_size_for(static_cast<LONG>(inner.width), static_cast<LONG>(inner.height));
  // Windows caches the frame, and SWP_FRAMECHANGED makes it work the frame out again after a style
  // change.
  UINT flags = kQuietly | SWP_NOMOVE | SWP_FRAMECHANGED;
  // A size computed from the client area of a maximized or minimized window would not be its
  // normal size, so only the frame is refreshed.
  if (IsZoomed(hwnd_) || IsIconic(hwnd_)) flags |= SWP_NOSIZE;
  if (!SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, flags)) {
    return Error("cannot change the window's frame");
  }
  return ok();
}

Result<void> Win32TrackedWindow::set_outer_position(platform::PhysicalPosition position) {
  if (!hwnd_) return closed();
  if (!windowed_ && !IsZoomed(hwnd_) && !IsIconic(hwnd_)) {
    if (!SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, kQuietly | SWP_NOSIZE)) {
      return Error("cannot move the window");
    }
    return ok();
  }
  // The size it comes back to is kept and only its corner moves: {100, 100, 900, 700} sent to
  // 300,200 becomes {300, 200, 1100, 800}.
  const RECT normal = TRY(normal_rect());
  return set_normal_rect({position.x, position.y, position.x + (normal.right - normal.left),
                          position.y + (normal.bottom - normal.top)});
}

Result<void> Win32TrackedWindow::set_inner_size(platform::PhysicalSize size) {
  if (!hwnd_) return closed();
  // A zero width or height is raised to one pixel.
  const LONG width = static_cast<LONG>(std::max<std::uint32_t>(1, size.width));
  const LONG height = static_cast<LONG>(std::max<std::uint32_t>(1, size.height));
  if (!windowed_ && !IsZoomed(hwnd_) && !IsIconic(hwnd_)) {
    const SIZE outer = outer_size_for(width, height);
    if (!SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, kQuietly | SWP_NOMOVE)) {
      return Error("cannot resize the window");
    }
    return ok();
  }
  // The frame of the windowed state, which full screen has taken away.
  RECT frame{0, 0, width, height};
  const DWORD style =
      static_cast<DWORD>(windowed_ ? windowed_->style : GetWindowLongPtrW(hwnd_, GWL_STYLE));
  AdjustWindowRectExForDpi(&frame, style, FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                           GetDpiForWindow(hwnd_));
  // The corner stays where it is, and the right and bottom edges follow from the new outer size.
  const RECT normal = TRY(normal_rect());
  return set_normal_rect({normal.left, normal.top, normal.left + (frame.right - frame.left),
                          normal.top + (frame.bottom - frame.top)});
}

// The rectangle the window has when neither maximized, minimized nor full screen, in desktop
// coordinates. It adds the offset that set_normal_rect takes away, so the two must change
// together.
Result<RECT> Win32TrackedWindow::normal_rect() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (windowed_) {
    placement = windowed_->placement;
  } else if (!GetWindowPlacement(hwnd_, &placement)) {
    return Error("cannot read the window's placement");
  }
  const RECT& kept = placement.rcNormalPosition;
  const POINT offset = workspace_offset(kept);
  return RECT{kept.left + offset.x, kept.top + offset.y, kept.right + offset.x,
              kept.bottom + offset.y};
}

Result<void> Win32TrackedWindow::maximize() {
  if (!hwnd_) return closed();
  if (windowed_) {
    // Leaving full screen applies this placement, so the window then comes back maximized.
    windowed_->placement.showCmd = SW_SHOWMAXIMIZED;
    return ok();
  }
  ShowWindow(hwnd_, SW_MAXIMIZE);
  return ok();
}

Result<void> Win32TrackedWindow::set_full_screen(platform::FullScreen full_screen) {
  if (!hwnd_) return closed();
  // Asking for the current state does nothing. A second On would otherwise save the bare
  // full-screen style and placement over the windowed ones.
  if ((full_screen == platform::FullScreen::On) == windowed_.has_value()) return ok();
  if (full_screen == platform::FullScreen::On) {
    Windowed kept;
    kept.style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    kept.placement.length = sizeof(kept.placement);
    if (!GetWindowPlacement(hwnd_, &kept.placement)) {
      return Error("cannot read the window's placement");
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return Error("cannot find the window's monitor");
    }
    // Set only after both reads have succeeded, so a failure leaves the window as it was, and
    // before the window changes, so handlers of the messages sent below already see full screen.
    windowed_ = kept;
    // WS_MAXIMIZE goes too, so the window does not count as maximized while it covers the monitor;
    // kept.style still has it for the return.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, kept.style & ~(kDecorationStyles | WS_MAXIMIZE));
    // The whole monitor, not the work area, so the taskbar is covered as well.
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    return ok();
  }
  const Windowed kept = *windowed_;
  // Cleared before the window is restored, so subscribers called during the restore read the live
  // window again and not the saved copy.
  windowed_.reset();
  SetWindowLongPtrW(hwnd_, GWL_STYLE, kept.style);
  WINDOWPLACEMENT placement = kept.placement;
  // Applying the saved show command would bring up a window that was hidden during full screen.
  if (!IsWindowVisible(hwnd_)) placement.showCmd = SW_HIDE;
  SetWindowPlacement(hwnd_, &placement);
  // Moves and resizes nothing; it only has the restored frame worked out again.
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, kQuietly | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  return ok();
}

Result<void> Win32TrackedWindow::show() {
  if (!hwnd_) return closed();
  // SW_SHOW also activates, so a window already on screen is left alone.
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  return ok();
}

Result<void> Win32TrackedWindow::focus() {
  if (!hwnd_) return closed();
  // The window hands the keyboard focus on to its web view.
  if (!SetForegroundWindow(hwnd_)) return Error("the system kept another window in front");
  SetFocus(hwnd_);
  return ok();
}

Result<std::vector<platform::MonitorArea>> Win32TrackedWindow::monitors() const {
  std::vector<platform::MonitorArea> areas;
  // The callback runs to the end within this call, so handing it a pointer to the local list is
  // sound.
  if (!EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&areas))) {
    return Error("cannot list the monitors");
  }
  return areas;
}

void Win32TrackedWindow::subscribe(platform::WindowGeometryEvents events) {
  // Replaces the earlier set of callbacks: there is one subscriber at a time, and a callback left
  // empty is skipped by observe.
  events_ = std::move(events);
}

}  // namespace velmora::win
