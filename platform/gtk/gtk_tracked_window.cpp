/*
 * Reads and changes one GTK window's geometry and state in physical pixels, while GTK itself works
 * in logical ones, so sizes and positions are multiplied by the scale on the way out and divided
 * on the way in. The window may be destroyed first: `window_` then becomes null and the operations
 * that need it return an error. While a page holds the window in full screen, `held_` answers for
 * size, position, maximized and full screen, and configure events are not reported, so subscribers
 * keep the geometry from before.
 */
#include "platform/gtk/gtk_tracked_window.h"

#include <cstring>

namespace velmora::gtk {
namespace {

Error closed() {
  return Error("the window is closed");
}

// Also false without a display. The backend is told by its type name, which needs no Wayland
// header.
bool positions_are_known() {
  // Wayland tells no client where its windows are, nor lets it place them.
  GdkDisplay* display = gdk_display_get_default();
  return display && std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkWaylandDisplay") != 0;
}

}  // namespace

GtkTrackedWindow::GtkTrackedWindow(GtkWindow* window, std::string label)
    : window_(window), label_(std::move(label)) {}

std::shared_ptr<GtkTrackedWindow> GtkTrackedWindow::create(GtkWindow* window, std::string label) {
  std::shared_ptr<GtkTrackedWindow> self(new GtkTrackedWindow(window, std::move(label)));
  // GObject writes null to this address when the window goes, so the object must stay where it was
  // allocated.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&self->window_));
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), self.get());
  return self;
}

GtkTrackedWindow::~GtkTrackedWindow() {
  // A window still alive would otherwise call a freed object on its next configure event, and
  // write null into freed memory when destroyed.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

int GtkTrackedWindow::scale() const {
  return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1;
}

Result<GdkWindowState> GtkTrackedWindow::state() const {
  if (!window_) return closed();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized there is no GdkWindow; no flags set means it reads as neither
  // maximized, minimized nor full screen.
  if (!gdk_window) return static_cast<GdkWindowState>(0);
  return gdk_window_get_state(gdk_window);
}

void GtkTrackedWindow::notify_close_requested() {
  if (events_.close_requested) events_.close_requested();
}

// Takes the snapshot from the window as it is at the moment of the call, so entering must be
// announced before the window itself changes. Leaving drops it, and the queries read the live
// window again.
void GtkTrackedWindow::page_full_screen(PageFullScreen change) {
  if (change == PageFullScreen::Left) {
    held_.reset();
    return;
  }
  // A repeated entry keeps the first snapshot; the queries below would only return the held values
  // anyway.
  if (held_) return;
  Result<platform::PhysicalSize> size = inner_size();
  Result<std::optional<platform::PhysicalPosition>> position = outer_position();
  Result<bool> maximized = is_maximized();
  Result<bool> fullscreen = is_fullscreen();
  // All or nothing: one failed query leaves nothing held. An unknown position on Wayland is not a
  // failure and is held as empty.
  if (!size || !position || !maximized || !fullscreen) return;
  held_ = HeldState{*size, *position, *maximized, *fullscreen};
}

Result<platform::PhysicalSize> GtkTrackedWindow::inner_size() const {
  if (!window_) return closed();
  if (held_) return held_->size;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  return platform::PhysicalSize{static_cast<uint32_t>(std::max(0, width * scale())),
                                static_cast<uint32_t>(std::max(0, height * scale()))};
}

// Has three outcomes: an error when the window is closed or not realized, an empty value when the
// display does not tell positions, and otherwise the frame's corner.
Result<std::optional<platform::PhysicalPosition>> GtkTrackedWindow::outer_position() const {
  if (!window_) return closed();
  if (held_) return held_->position;
  if (!positions_are_known()) return std::optional<platform::PhysicalPosition>();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return Error("the window is not realized");
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  return std::optional<platform::PhysicalPosition>(
      platform::PhysicalPosition{frame.x * scale(), frame.y * scale()});
}

Result<bool> GtkTrackedWindow::is_maximized() const {
  // `window_` is tested too, so that a closed window gives the error from state() instead of an
  // old snapshot.
  if (window_ && held_) return held_->maximized;
  return (TRY(state()) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> GtkTrackedWindow::is_minimized() const {
  return (TRY(state()) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkTrackedWindow::is_fullscreen() const {
  if (window_ && held_) return held_->fullscreen;
  return (TRY(state()) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkTrackedWindow::is_visible() const {
  if (!window_) return closed();
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

Result<bool> GtkTrackedWindow::is_decorated() const {
  if (!window_) return closed();
  return gtk_window_get_decorated(window_) != FALSE;
}

Result<void> GtkTrackedWindow::set_decorations(platform::Decorations decorations) {
  if (!window_) return closed();
  gtk_window_set_decorated(window_, decorations == platform::Decorations::Shown);
  return ok();
}

Result<void> GtkTrackedWindow::set_outer_position(platform::PhysicalPosition position) {
  if (!window_) return closed();
  // The default gravity places the frame's top-left corner at the point.
  gtk_window_move(window_, position.x / scale(), position.y / scale());
  return ok();
}

Result<void> GtkTrackedWindow::set_inner_size(platform::PhysicalSize size) {
  if (!window_) return closed();
  // GTK needs sizes of at least 1. At scale 2, a width of 1601 becomes 800, which inner_size()
  // reads back as 1600, and a width of 0 becomes 1.
  const int width = std::max(1, static_cast<int>(size.width) / scale());
  const int height = std::max(1, static_cast<int>(size.height) / scale());
  // Before the window is shown, the default size is what GTK maps it with.
  gtk_window_set_default_size(window_, width, height);
  gtk_window_resize(window_, width, height);
  return ok();
}

// Only asks the window manager; is_maximized() changes once GDK has recorded the new state.
Result<void> GtkTrackedWindow::maximize() {
  if (!window_) return closed();
  gtk_window_maximize(window_);
  return ok();
}

Result<void> GtkTrackedWindow::set_full_screen(platform::FullScreen full_screen) {
  if (!window_) return closed();
  full_screen == platform::FullScreen::On ? gtk_window_fullscreen(window_)
                                          : gtk_window_unfullscreen(window_);
  return ok();
}

Result<void> GtkTrackedWindow::show() {
  if (!window_) return closed();
  gtk_widget_show(GTK_WIDGET(window_));
  return ok();
}

Result<void> GtkTrackedWindow::focus() {
  if (!window_) return closed();
  gtk_window_present(window_);
  return ok();
}

// Does not depend on the window, so it still answers after the window is closed.
Result<std::vector<platform::MonitorArea>> GtkTrackedWindow::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return Error("no display");
  std::vector<platform::MonitorArea> areas;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    // Each monitor is scaled by its own factor, not the window's: a 1920x1080 geometry at factor 2
    // is reported as 3840x2160.
    const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    areas.push_back({{geometry.x * factor, geometry.y * factor},
                     {static_cast<uint32_t>(geometry.width * factor),
                      static_cast<uint32_t>(geometry.height * factor)},
                     {work.x * factor, work.y * factor},
                     {static_cast<uint32_t>(std::max(0, work.width) * factor),
                      static_cast<uint32_t>(std::max(0, work.height) * factor)}});
  }
  return areas;
}

// Replaces the earlier callbacks. The last reported geometry is kept, so a new subscriber hears of
// the next change, not of the current values.
void GtkTrackedWindow::subscribe(platform::WindowGeometryEvents events) {
  events_ = std::move(events);
}

gboolean GtkTrackedWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkTrackedWindow*>(data);
  if (self->held_) return FALSE;
  // Configure events carry the client area's origin; the frame's is what we
  // keep, so read both figures back the way the queries do.
  if (auto position = self->outer_position(); position && *position) {
    if (!self->last_position_ || self->last_position_->x != (*position)->x ||
        self->last_position_->y != (*position)->y) {
      // Stored before the callback runs, so a configure event arriving during it is compared with
      // the new position.
      self->last_position_ = **position;
      if (self->events_.moved) self->events_.moved(**position);
    }
  }
  if (auto size = self->inner_size()) {
    if (!self->last_size_ || self->last_size_->width != size->width ||
        self->last_size_->height != size->height) {
      self->last_size_ = *size;
      if (self->events_.resized) self->events_.resized(*size);
    }
  }
  // FALSE lets GTK go on to its own handling of the event.
  return FALSE;
}

}  // namespace velmora::gtk
