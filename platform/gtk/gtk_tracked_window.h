#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/window_geometry.h"

namespace velmora::gtk {

// A GtkWindow as the window-state facility sees it, in physical pixels.
class GtkTrackedWindow final : public platform::TrackedWindow {
 public:
  // `window` must outlive this object or be destroyed through GTK, after which
  // is_open() answers false.
  [[nodiscard]] static std::shared_ptr<GtkTrackedWindow> create(GtkWindow* window,
                                                                std::string label);
  ~GtkTrackedWindow() override;

  // Called by the window before its close handler runs.
  void notify_close_requested();

  [[nodiscard]] std::string_view label() const override { return label_; }
  [[nodiscard]] bool is_open() const override { return window_ != nullptr; }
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
  GtkTrackedWindow(GtkWindow* window, std::string label);
  [[nodiscard]] Result<GdkWindowState> state() const;
  [[nodiscard]] int scale() const;

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);

  GtkWindow* window_;
  std::string label_;
  platform::WindowGeometryEvents events_;
  std::optional<platform::PhysicalPosition> last_position_;
  std::optional<platform::PhysicalSize> last_size_;
};

}  // namespace velmora::gtk
