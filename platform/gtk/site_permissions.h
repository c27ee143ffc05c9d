#pragma once

// The user's answers to sites' permission questions, for every window of the
// process: read from the application data folder at start, written back at
// each answer, and given to the engine so that a site allowed to notify
// finds its permission granted after a restart.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_replacer.h"
#include "web/permission_store.h"

namespace velmora::gtk {

class SitePermissions {
 public:
  // Reads the file at `path`; a missing, unreadable or invalid file means
  // that every site is asked again. `context` must outlive the result.
  [[nodiscard]] static std::unique_ptr<SitePermissions> create(
      WebKitWebContext* context, std::string path,
      std::shared_ptr<const platform::FileReplacer> files);
  ~SitePermissions();
  SitePermissions(const SitePermissions&) = delete;
  SitePermissions& operator=(const SitePermissions&) = delete;

  [[nodiscard]] std::optional<PermissionAnswer> answer(
      const std::string& origin, const std::vector<PermissionKind>& kinds) const;
  // Remembers the answer for each kind and writes the file.
  void remember(const std::string& origin, const std::vector<PermissionKind>& kinds,
                PermissionAnswer answer);

 private:
  SitePermissions(WebKitWebContext* context, std::string path,
                  std::shared_ptr<const platform::FileReplacer> files)
      : context_(context), path_(std::move(path)), files_(std::move(files)) {}

  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self);

  WebKitWebContext* context_;
  std::string path_;
  std::shared_ptr<const platform::FileReplacer> files_;
  PermissionStore store_;
  gulong initialize_handler_ = 0;
};

}  // namespace velmora::gtk
