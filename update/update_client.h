#pragma once

// The update client: from the configuration to a ready client, the check of
// the update manifest, and the download, verification, staging and hand-off
// of an accepted update to the installer.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/semver.h"
#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "update/platform_facts.h"
#include "update/rfc3339.h"
#include "update/update_settings.h"

namespace velmora {

class Configuration;
struct UpdateManifest;
struct StagedInstaller;

// The most the manifest may be: a real one is a few kilobytes.
inline constexpr BodySizeLimit kManifestSizeLimit{uint64_t{1} << 20};
// The most a package may be. The program's packages are a few megabytes to a
// few tens of megabytes; the ceiling leaves a wide margin above any of them
// while bounding what a hostile server can make the program hold in memory.
inline constexpr BodySizeLimit kPackageSizeLimit{uint64_t{256} << 20};

// What a check returns when it offers an update.
struct UpdateRecord {
  std::string version;  // The new version in Semantic Versioning form, no leading "v".
  std::optional<std::string> notes;
  std::optional<std::string> pub_date_text;
  std::optional<DateTime> pub_date;
  std::string download_url;
  std::string signature;  // Base64 of the minisign signature file.
};

// Facts about the running program.
struct ProgramFacts {
  std::string product_name;
  std::string version_text;
  PlatformFacts platform;
  // The program's start arguments without its own path; they are passed on
  // to the program that the installer starts again.
  std::vector<std::string> relaunch_arguments;
  // Where staging folders are made: the user's temporary folder.
  std::string temp_folder;
};

// The settings and facts the program's own client is prepared with: the
// built-in configuration's updater section, and this program on this
// platform.
[[nodiscard]] Result<UpdaterSettings> program_updater_settings(const Configuration& config);
[[nodiscard]] ProgramFacts program_facts(const Configuration& config,
                                         std::vector<std::string> relaunch_arguments);

class UpdateClient {
 public:
  // Fails with "Updater does not have any endpoints set." for an empty
  // endpoint list, the system's text when the program's own path is not
  // known, and "Failed to determine updater package extract path." when that
  // path has no parent folder.
  [[nodiscard]] static Result<UpdateClient> prepare(UpdaterSettings settings, ProgramFacts facts,
                                                    const Result<std::string>& executable_path,
                                                    std::shared_ptr<HttpClient> http);

  // The same from the built-in configuration, for this program on this
  // platform.
  [[nodiscard]] static Result<UpdateClient> prepare(const Configuration& config,
                                                    std::vector<std::string> relaunch_arguments,
                                                    const Result<std::string>& executable_path,
                                                    std::shared_ptr<HttpClient> http);

  // None when there is no newer version. Blocks while it fetches; safe to
  // call from several threads at once.
  [[nodiscard]] Result<std::optional<UpdateRecord>> check() const;

  // Downloads the package, verifies its signature before anything is
  // written, stages it and starts its installer through `launcher`, whose
  // exit_process() then ends the program. Returns an error for any failure.
  [[nodiscard]] Result<void> download_and_install(const UpdateRecord& record,
                                                  platform::InstallerLauncher& launcher) const;

  // Each step of download_and_install on its own.
  [[nodiscard]] Result<std::vector<uint8_t>> download(const UpdateRecord& record) const;
  [[nodiscard]] Result<void> verify(const UpdateRecord& record,
                                    std::span<const uint8_t> package) const;

  [[nodiscard]] std::string user_agent() const;

 private:
  UpdateClient(UpdaterSettings settings, ProgramFacts facts, SemanticVersion current,
               std::shared_ptr<HttpClient> http);

  [[nodiscard]] Result<std::optional<UpdateRecord>> decide(const UpdateManifest& manifest) const;
  [[nodiscard]] platform::InstallerLaunch installer_launch(const StagedInstaller& staged) const;

  UpdaterSettings settings_;
  ProgramFacts facts_;
  SemanticVersion current_;
  std::shared_ptr<HttpClient> http_;
};

// The text for a download answered with a status outside 200-299.
[[nodiscard]] std::string download_status_text(int status);

}  // namespace velmora
