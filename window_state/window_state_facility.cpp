#include "window_state/window_state_facility.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/log.h"
#include "lifecycle/application.h"

namespace velmora {
namespace {

using platform::MonitorArea;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::TrackedWindow;

// Left and top edges belong to a monitor, right and bottom edges do not.
bool contains(const MonitorArea& monitor, std::int64_t x, std::int64_t y) {
  const std::int64_t left = monitor.position.x;
  const std::int64_t top = monitor.position.y;
  return x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height;
}

// Where a window described by `record` stands while not maximized.
PhysicalPosition place_of(const WindowStateRecord& record) {
  return record.maximized ? PhysicalPosition{record.prev_x, record.prev_y}
                          : PhysicalPosition{record.x, record.y};
}

// The monitor that shows a corner of the window described by `record`, the
// top left corner first; none when no monitor does. A saved place is used
// only while some monitor shows a corner of the window there; otherwise the
// window would open out of reach.
const MonitorArea* monitor_showing(const WindowStateRecord& record,
                                   const std::vector<MonitorArea>& monitors) {
  const std::int64_t left = record.x;
  const std::int64_t top = record.y;
  const std::int64_t right = left + record.width;
  const std::int64_t bottom = top + record.height;
  const std::array<std::array<std::int64_t, 2>, 4> corners = {
      {{left, top}, {right, top}, {left, bottom}, {right, bottom}}};
  for (const auto& [x, y] : corners)
    for (const MonitorArea& monitor : monitors)
      if (contains(monitor, x, y)) return &monitor;
  return nullptr;
}

// Where windows may go on `monitor`: its work area, or its whole area when
// the desktop told no work area.
MonitorArea work_area(const MonitorArea& monitor) {
  if (monitor.work_size.width == 0 || monitor.work_size.height == 0) {
    return {monitor.position, monitor.size, monitor.position, monitor.size};
  }
  return {monitor.work_position, monitor.work_size, monitor.work_position, monitor.work_size};
}

// The largest work area, for a window whose place the window manager
// chooses; none without monitors.
std::optional<MonitorArea> largest_work_area(const std::vector<MonitorArea>& monitors) {
  std::optional<MonitorArea> largest;
  for (const MonitorArea& monitor : monitors) {
    const MonitorArea area = work_area(monitor);
    if (!largest || std::uint64_t{area.size.width} * area.size.height >
                        std::uint64_t{largest->size.width} * largest->size.height) {
      largest = area;
    }
  }
  return largest;
}

// The size and place a record is restored with. A record that fits is
// applied as saved. A size no work area can hold (the file allows up to
// 2^32 - 1, and without a window manager to refuse it the window would come
// up larger than every monitor and be saved so again) shrinks to the work
// area of the monitor that shows the window, and on each axis it shrank the
// window starts at that work area's edge so all of it is in view.
struct RestoredGeometry {
  std::optional<PhysicalPosition> place;
  PhysicalSize size;
};

RestoredGeometry fitted(const WindowStateRecord& record, const std::vector<MonitorArea>& monitors) {
  RestoredGeometry geometry{std::nullopt, {record.width, record.height}};
  const MonitorArea* shown_on = monitor_showing(record, monitors);
  // A maximized window's x/y is the monitor's corner; it goes back to
  // where it was before maximizing, so un-maximizing lands there.
  if (shown_on) geometry.place = place_of(record);
  const std::optional<MonitorArea> work =
      shown_on ? std::optional(work_area(*shown_on)) : largest_work_area(monitors);
  if (!work || work->size.width == 0 || work->size.height == 0) return geometry;
  if (geometry.size.width > work->size.width) {
    geometry.size.width = work->size.width;
    if (geometry.place) geometry.place->x = work->position.x;
  }
  if (geometry.size.height > work->size.height) {
    geometry.size.height = work->size.height;
    if (geometry.place) geometry.place->y = work->position.y;
  }
  return geometry;
}

// Sets `normal_place` to where the window was put, if it was put anywhere.
// A record that did not fit is changed to what was applied, so that a
// window that stays maximized until the exit is not saved with a size no
// monitor holds either.
Result<void> apply(WindowStateRecord& record, TrackedWindow& window,
                   std::optional<PhysicalPosition>& normal_place) {
  TRY_VOID(window.set_decorations(record.decorated ? platform::Decorations::Shown
                                                   : platform::Decorations::Hidden));
  const RestoredGeometry geometry = fitted(record, TRY(window.monitors()));
  record.width = geometry.size.width;
  record.height = geometry.size.height;
  if (geometry.place) {
    (record.maximized ? record.prev_x : record.x) = geometry.place->x;
    (record.maximized ? record.prev_y : record.y) = geometry.place->y;
    normal_place = geometry.place;
    TRY_VOID(window.set_outer_position(*geometry.place));
  }
  TRY_VOID(window.set_inner_size(geometry.size));
  if (record.maximized) TRY_VOID(window.maximize());
  TRY_VOID(window.set_full_screen(record.fullscreen ? platform::FullScreen::On
                                                    : platform::FullScreen::Off));
  // A window saved while hidden in the tray is left as its builder made it.
  if (record.visible) {
    TRY_VOID(window.show());
    TRY_VOID(window.focus());
  }
  return ok();
}

Result<WindowStateRecord> snapshot(TrackedWindow& window) {
  WindowStateRecord record;
  const PhysicalSize size = TRY(window.inner_size());
  record.width = size.width;
  record.height = size.height;
  if (const std::optional<PhysicalPosition> position = TRY(window.outer_position())) {
    record.x = position->x;
    record.y = position->y;
  }
  record.maximized = TRY(window.is_maximized());
  record.visible = TRY(window.is_visible());
  record.decorated = TRY(window.is_decorated());
  record.fullscreen = TRY(window.is_fullscreen());
  return record;
}

// A query that fails counts as "no".
bool asked(const Result<bool>& answer) {
  return answer && *answer;
}

}  // namespace

Result<void> refresh_window_state(WindowStateRecord& record, TrackedWindow& window) {
  const bool maximized = TRY(window.is_maximized());
  const bool minimized = TRY(window.is_minimized());
  record.maximized = maximized;
  record.fullscreen = TRY(window.is_fullscreen());
  record.decorated = TRY(window.is_decorated());
  record.visible = TRY(window.is_visible());
  // A maximized or minimized window's geometry is not the one to come back to.
  if (!maximized && !minimized) {
    const PhysicalSize size = TRY(window.inner_size());
    if (size.width > 0 && size.height > 0) {
      record.width = size.width;
      record.height = size.height;
    }
    if (const std::optional<PhysicalPosition> position = TRY(window.outer_position())) {
      record.x = position->x;
      record.y = position->y;
    }
  }
  return ok();
}

WindowStateFacility::WindowStateFacility(std::shared_ptr<const platform::Folders> folders,
                                         std::shared_ptr<const platform::FileReplacer> files)
    : folders_(std::move(folders)), files_(std::move(files)) {}

Result<StartupContinuation> WindowStateFacility::initialise(Application& app) {
  if (Result<std::string> folder = folders_->app_config_folder(app.config().app_id())) {
    load(*folder + "/" + std::string(kWindowStateFileName));
  }
  return StartupContinuation::Continue;
}

void WindowStateFacility::exiting(Application& app) {
  Result<std::string> folder = folders_->app_config_folder(app.config().app_id());
  // Nobody sees the state file being written at exit, so a failure is said
  // in the log: the next start then opens the windows where they were before.
  if (!folder) {
    log_warning("window state not saved: " + folder.error().message());
    return;
  }
  if (Result<void> saved = save_all(*folder); !saved) {
    log_warning("window state not saved: " + saved.error().message());
  }
}

void WindowStateFacility::load(const std::string& path) {
  WindowStateCache loaded = read_window_state_file(path);
  std::lock_guard lock(cache_mutex_);
  cache_ = std::move(loaded);
}

WindowStateCache WindowStateFacility::records() const {
  std::lock_guard lock(cache_mutex_);
  return cache_;
}

void WindowStateFacility::window_created(std::shared_ptr<TrackedWindow> window) {
  std::optional<PhysicalPosition> normal_place;
  (void)restore(*window, normal_place);
  {
    std::lock_guard lock(cache_mutex_);
    const std::string label(window->label());
    cache_.try_emplace(label);
    windows_[label] = Tracked{window, normal_place};
  }
  // The window owns its handlers and outlives every call of them; the
  // facility lives as long as the application.
  TrackedWindow* tracked = window.get();
  window->subscribe({
      .moved = [this, tracked](PhysicalPosition position) { moved(*tracked, position); },
      .resized = [this, tracked](PhysicalSize size) { resized(*tracked, size); },
      .close_requested = [this, tracked] { close_requested(*tracked); },
  });
}

Result<void> WindowStateFacility::restore(TrackedWindow& window,
                                          std::optional<PhysicalPosition>& normal_place) {
  ++restores_running_;
  struct Done {
    int& running;
    ~Done() { --running; }
  } done{restores_running_};
  std::lock_guard lock(cache_mutex_);

  const std::string label(window.label());
  if (auto found = cache_.find(label); found != cache_.end() && !found->second.is_default()) {
    return apply(found->second, window, normal_place);
  }
  Result<WindowStateRecord> taken = snapshot(window);
  TRY_VOID(window.show());
  TRY_VOID(window.focus());
  // A window that is not on the screen yet has no place to read; once it is
  // shown it has one.
  if (!taken) taken = snapshot(window);
  if (!taken) return taken.error();
  cache_[label] = *taken;
  if (!taken->maximized) normal_place = place_of(*taken);
  return ok();
}

bool WindowStateFacility::restore_in_progress() const {
  return restores_running_ > 0;
}

void WindowStateFacility::moved(TrackedWindow& window, PhysicalPosition position) {
  if (restore_in_progress() || asked(window.is_minimized())) return;
  const bool maximized = asked(window.is_maximized());
  std::lock_guard lock(cache_mutex_);
  const auto found = cache_.find(window.label());
  if (found == cache_.end()) return;
  WindowStateRecord& record = found->second;
  const auto tracked = windows_.find(window.label());
  std::optional<PhysicalPosition> no_place;
  std::optional<PhysicalPosition>& normal_place =
      tracked != windows_.end() ? tracked->second.normal_place : no_place;
  // A maximized window comes back, once un-maximized, to where it last
  // stood while not maximized, not to a step of the maximizing on its way.
  const PhysicalPosition before =
      maximized && normal_place ? *normal_place : PhysicalPosition{record.x, record.y};
  record.prev_x = before.x;
  record.prev_y = before.y;
  if (!maximized) normal_place = position;
  record.x = position.x;
  record.y = position.y;
}

void WindowStateFacility::resized(TrackedWindow& window, PhysicalSize size) {
  if (restore_in_progress() || asked(window.is_maximized()) || asked(window.is_minimized())) return;
  std::lock_guard lock(cache_mutex_);
  const auto found = cache_.find(window.label());
  if (found == cache_.end()) return;
  found->second.width = size.width;
  found->second.height = size.height;
}

void WindowStateFacility::close_requested(TrackedWindow& window) {
  std::lock_guard lock(cache_mutex_);
  const auto found = cache_.find(window.label());
  if (found != cache_.end()) (void)refresh_window_state(found->second, window);
}

Result<void> WindowStateFacility::save_all(const std::string& folder) {
  std::lock_guard lock(cache_mutex_);
  for (auto& [label, record] : cache_) {
    const auto tracked = windows_.find(label);
    if (tracked != windows_.end() && tracked->second.window->is_open())
      TRY_VOID(refresh_window_state(record, *tracked->second.window));
  }
  TRY_VOID(folders_->create_folder_with_parents(folder));
  return files_->replace(folder + "/" + std::string(kWindowStateFileName),
                         serialize_window_state(cache_));
}

}  // namespace velmora
