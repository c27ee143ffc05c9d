#pragma once

// A top-level Win32 window as the window-state facility sees it, in physical
// pixels. The window's own procedure hands it the messages it follows.
// Private to platform/win.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/window_geometry.h"

namespace velmora::win {

class Win32TrackedWindow final : public platform::TrackedWindow {
 public:
  // `hwnd` must stay valid until window_destroyed() is called.
  [[nodiscard]] static std::shared_ptr<Win32TrackedWindow> create(HWND hwnd, std::string label);

  // Called by the window's procedure for every message, before it acts on
  // it: moves, resizes and close requests become events.
  void observe(UINT message);

  // The window is gone; every request fails from now on.
  void window_destroyed() { hwnd_ = nullptr; }

  [[nodiscard]] std::string_view label() const override { return label_; }
  [[nodiscard]] bool is_open() const override { return hwnd_ != nullptr; }
  [[nodiscard]] Result<platform::PhysicalSize> inner_size() const override;
  [[nodiscard]] Result<std::optional<platform::PhysicalPosition>> outer_position() const override;
  [[nodiscard]] Result<bool> is_maximized() const override;
  [[nodiscard]] Result<bool> is_minimized() const override;
  [[nodiscard]] Result<bool> is_visible() const override;
  [[nodiscard]] Result<bool> is_decorated() const override;
  [[nodiscard]] Result<bool> is_fullscreen() const override;
  [[nodiscard]] Result<void> set_decorations(platform::Decorations decorations) override;
  [[nodiscard]] Result<void> set_outer_position(platform::PhysicalPosition position) override;
  [[nodiscard]] Result<void> set_inner_size(platform::PhysicalSize size) override;
  [[nodiscard]] Result<void> maximize() override;
  [[nodiscard]] Result<void> set_full_screen(platform::FullScreen full_screen) override;
  [[nodiscard]] Result<void> show() override;
  [[nodiscard]] Result<void> focus() override;
  [[nodiscard]] Result<std::vector<platform::MonitorArea>> monitors() const override;
  void subscribe(platform::WindowGeometryEvents events) override;

 private:
  Win32TrackedWindow(HWND hwnd, std::string label) : hwnd_(hwnd), label_(std::move(label)) {}

  // The frame that goes around a client area of `width` × `height` with the
  // window's current styles and DPI.
  [[nodiscard]] SIZE outer_size_for(LONG width, LONG height) const;
  // Changes the rectangle the window has while neither maximized nor
  // minimized, whatever state it is in now.
  [[nodiscard]] Result<void> set_normal_rect(const RECT& screen_rect);
  // That rectangle on the desktop.
  [[nodiscard]] Result<RECT> normal_rect() const;

  HWND hwnd_;
  std::string label_;
  platform::WindowGeometryEvents events_;
  std::optional<platform::PhysicalPosition> last_position_;
  std::optional<platform::PhysicalSize> last_size_;
  // The styles and placement the window had before it went full screen.
  struct Windowed {
    LONG_PTR style = 0;
    WINDOWPLACEMENT placement{};
  };
  std::optional<Windowed> windowed_;
};

}  // namespace velmora::win
