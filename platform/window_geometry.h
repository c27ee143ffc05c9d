#pragma once

// A window as the window-state facility sees it: its geometry and states,
// the requests that restore them, the events that change them, and the
// monitors it can be placed on. Every figure is in physical pixels (device
// pixels: logical pixels times the monitor's scale factor), so a record means
// the same after the scale changes. Every method and event is on the main
// thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A connected monitor in the desktop's physical coordinate space: its whole
// area, and its work area, the part that windows may cover (without the
// panels, docks and task bars the desktop reserves). A 0 × 0 work area
// means the desktop told none, and the whole area stands for it.
struct MonitorArea {
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
};

enum class Decorations { Hidden, Shown };
enum class FullScreen { Off, On };

// The window events the facility follows. The shell emits each one after
// the change has happened, including changes the facility's own requests
// cause; it may emit them while one of those requests is still running.
struct WindowGeometryEvents {
  // The outer position (the frame's top-left corner) changed.
  std::function<void(PhysicalPosition)> moved;
  // The inner size (the client area, without title bar and frame) changed.
  std::function<void(PhysicalSize)> resized;
  // The user or the system asked to close the window. Runs before the
  // window's close handler decides, so the window is still as the user saw
  // it, whatever the handler then does.
  std::function<void()> close_requested;
};

class TrackedWindow {
 public:
  virtual ~TrackedWindow() = default;

  [[nodiscard]] virtual std::string_view label() const = 0;

  // False once the window has been destroyed; every other method then fails.
  [[nodiscard]] virtual bool is_open() const = 0;

  // The client area's size, without title bar and frame.
  [[nodiscard]] virtual Result<PhysicalSize> inner_size() const = 0;
  // The top-left corner of the frame (title bar included) on the desktop;
  // none where the display server tells no window its position (Wayland),
  // which is not a failure: size and states are still kept there.
  [[nodiscard]] virtual Result<std::optional<PhysicalPosition>> outer_position() const = 0;
  [[nodiscard]] virtual Result<bool> is_maximized() const = 0;
  // Minimized (iconified) to the taskbar or dock.
  [[nodiscard]] virtual Result<bool> is_minimized() const = 0;
  // Shown: false while the window is hidden (withdrawn), true while minimized.
  [[nodiscard]] virtual Result<bool> is_visible() const = 0;
  // Has the title bar and frame of the window manager.
  [[nodiscard]] virtual Result<bool> is_decorated() const = 0;
  [[nodiscard]] virtual Result<bool> is_fullscreen() const = 0;

  [[nodiscard]] virtual Result<void> set_decorations(Decorations decorations) = 0;
  // Moves the frame's top-left corner to `position`; does nothing, and
  // succeeds, where the display server places windows itself.
  [[nodiscard]] virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  // Resizes the client area to `size`.
  [[nodiscard]] virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  [[nodiscard]] virtual Result<void> maximize() = 0;
  [[nodiscard]] virtual Result<void> set_full_screen(FullScreen full_screen) = 0;
  [[nodiscard]] virtual Result<void> show() = 0;
  // Gives the window the keyboard focus and raises it.
  [[nodiscard]] virtual Result<void> focus() = 0;

  // The connected monitors, each as a rectangle in the same coordinate
  // space as outer_position().
  [[nodiscard]] virtual Result<std::vector<MonitorArea>> monitors() const = 0;

  // Replaces the listeners of the window's events.
  virtual void subscribe(WindowGeometryEvents events) = 0;
};

// Receives the shell's notice that it created a window.
class WindowCreationObserver {
 public:
  virtual ~WindowCreationObserver() = default;

  // Called once per window, right after the window exists and before the
  // shell shows it. The shell keeps the window's TrackedWindow alive, and
  // its window open, until the application's exit event has run.
  virtual void window_created(std::shared_ptr<TrackedWindow> window) = 0;
};

}  // namespace velmora::platform
