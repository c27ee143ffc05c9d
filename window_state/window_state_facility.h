#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lifecycle/facility.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"
#include "platform/window_geometry.h"
#include "window_state/window_state_file.h"

namespace velmora {

// Remembers the windows' size, position and state between runs in
// ".window-state.json" in the application config folder: the file is read
// once at start-up, each window is restored when it is created and followed
// while it moves and resizes, and the file is written once, at exit. No
// failure here reaches the user or stops the program.
class WindowStateFacility final : public Facility, public platform::WindowCreationObserver {
 public:
  WindowStateFacility(std::shared_ptr<const platform::Folders> folders,
                      std::shared_ptr<const platform::FileReplacer> files);

  [[nodiscard]] std::string_view name() const override { return "window-state"; }

  // Loads the file of the application config folder into the cache.
  [[nodiscard]] Result<StartupContinuation> initialise(Application& app) override;

  // Refreshes the records of the open windows and writes the file.
  void exiting(Application& app) override;

  // Restores the window from its record, or takes its record from it when
  // there is none, then follows its moves, resizes and close requests.
  void window_created(std::shared_ptr<platform::TrackedWindow> window) override;

  // Fills the cache from the file at `path`; empty when the file is missing
  // or invalid.
  void load(const std::string& path);

  // Refreshes the record of every open window, creates `folder` if needed
  // and writes the cache there. Stops at the first failure, leaving the
  // previous file as it was.
  [[nodiscard]] Result<void> save_all(const std::string& folder);

  // A copy of the records, as they would be written now without a refresh.
  [[nodiscard]] WindowStateCache records() const;

 private:
  // Held while a record is applied to a window, so that the moves and
  // resizes the restore itself causes do not overwrite that record. Event
  // handlers only test it, and they may run inside a restore on the same
  // thread, where a mutex could not be tested.
  class RestoreGuard {
   public:
    void take();
    [[nodiscard]] bool try_take();
    void give_back();

   private:
    std::atomic<bool> held_{false};
  };

  // What the facility keeps of a window besides its record.
  struct Tracked {
    std::shared_ptr<platform::TrackedWindow> window;
    // The last place the window was seen at while not maximized: where it
    // goes back to when it is un-maximized. The window manager may move a
    // window in several steps while maximizing it, and the moves that the
    // restore causes arrive after it, so the move before the latest one is
    // not that place.
    std::optional<platform::PhysicalPosition> normal_place;
  };

  // Also tells where the window now stands while not maximized, when known.
  [[nodiscard]] Result<void> restore(platform::TrackedWindow& window,
                                     std::optional<platform::PhysicalPosition>& normal_place);
  void moved(platform::TrackedWindow& window, platform::PhysicalPosition position);
  void resized(platform::TrackedWindow& window, platform::PhysicalSize size);
  void close_requested(platform::TrackedWindow& window);
  [[nodiscard]] bool restore_in_progress();

  std::shared_ptr<const platform::Folders> folders_;
  std::shared_ptr<const platform::FileReplacer> files_;
  // Lock order when both are taken: the restore guard, then the cache.
  RestoreGuard restore_guard_;
  mutable std::mutex cache_mutex_;
  WindowStateCache cache_;
  std::map<std::string, Tracked, std::less<>> windows_;
};

// Updates `record` from the window as it is now. Size and position are read
// only while the window is neither maximized nor minimized, and a 0 × 0 size
// is never stored. Stops at the first failing query, keeping what it set.
[[nodiscard]] Result<void> refresh_window_state(WindowStateRecord& record,
                                                platform::TrackedWindow& window);

}  // namespace velmora
