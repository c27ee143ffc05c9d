#pragma once

#include <memory>
#include <string>

#include "lifecycle/facility.h"
#include "platform/file_replacer.h"
#include "platform/folders.h"

namespace velmora {

// Keeps the Workspace's zoom level between runs in ".zoom.json" in the
// application config folder: read once at start-up, written whenever the
// user changes the level, so a level survives a crash as well as a quit.
// No failure here reaches the user: a level that cannot be read is the
// default one, and one that cannot be written is kept for this run only.
class ZoomFacility final : public Facility {
 public:
  ZoomFacility(std::shared_ptr<const platform::Folders> folders,
               std::shared_ptr<const platform::FileReplacer> files)
      : folders_(std::move(folders)), files_(std::move(files)) {}

  [[nodiscard]] std::string_view name() const override { return "zoom"; }

  // Resolves the config folder and reads the level from it.
  [[nodiscard]] Result<StartupContinuation> initialise(Application& app) override;

  [[nodiscard]] double level() const { return level_; }

  // Takes `level` as the current level and writes it to the config folder,
  // if one was resolved; on failure the previous file stays as it was.
  [[nodiscard]] Result<void> remember(double level);

  // Reads the level of the file in `folder` and writes there from now on.
  void load(const std::string& folder);

 private:
  std::shared_ptr<const platform::Folders> folders_;
  std::shared_ptr<const platform::FileReplacer> files_;
  double level_ = 1.0;
  std::string folder_;
};

}  // namespace velmora
