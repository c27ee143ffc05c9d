#include "web/zoom_facility.h"

#include "lifecycle/application.h"
#include "web/zoom_levels.h"

namespace velmora {
namespace {

std::string file_in(const std::string& folder) {
  return folder + "/" + std::string(kZoomFileName);
}

}  // namespace

Result<StartupContinuation> ZoomFacility::initialise(Application& app) {
  if (Result<std::string> folder = folders_->app_config_folder(app.config().app_id())) {
    load(*folder);
  }
  return StartupContinuation::Continue;
}

void ZoomFacility::load(const std::string& folder) {
  folder_ = folder;
  level_ = read_zoom_file(file_in(folder));
}

Result<void> ZoomFacility::remember(double level) {
  level_ = level;
  if (folder_.empty()) return Error("no config folder for the zoom level");
  TRY_VOID(folders_->create_folder_with_parents(folder_));
  // The window state's writer: the whole file goes through a temporary file
  // and a rename, so a crash never leaves half a level behind.
  return files_->replace(file_in(folder_), serialize_zoom_file(level));
}

}  // namespace velmora
