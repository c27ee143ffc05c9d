#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/window_geometry.h"

namespace velmora::gtk {

enum class PageFullScreen { Entered, Left };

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

  // While a page shows one of its elements (a video) in full screen, the
  // window answers with the size, place and states it had before and sends
  // no moves or resizes: that full screen ends with the page, so it is no
  // state to save and come back to. Called before the window changes.
  void page_full_screen(PageFullScreen change);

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
  struct HeldState {
    platform::PhysicalSize size;
    std::optional<platform::PhysicalPosition> position;
    bool maximized = false;
    bool fullscreen = false;
  };
  // The window as it was when a page entered full screen, until it leaves it.
  std::optional<HeldState> held_;
};

}  // namespace velmora::gtk
