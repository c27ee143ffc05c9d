/*
 * Finds, downloads, verifies and launches an update. prepare() rejects unusable settings and
 * parses the running version, so that check() can compare against it directly. check() walks the
 * endpoints until one yields a manifest, and decide() turns that into a record.
 * download_and_install() carries such a record through download, signature check and staging to
 * the launcher. The settings and facts are fixed at construction and only read afterwards; the
 * record is what links the two halves.
 */
#include "update/update_client.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/configuration.h"
#include "update/installer_command.h"
#include "update/manifest.h"
#include "update/minisign.h"
#include "update/signed_version.h"
#include "update/staging.h"
#include "update/update_url.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kClientName = "velmora-ia-updater";

}  // namespace

// A 404 reads "404 Not Found" inside the backquotes; a code without a known phrase keeps its
// number and gets the placeholder text.
std::string download_status_text(int status) {
  const auto phrase = http_reason_phrase(status);
  return "Download request failed with status: `" + std::to_string(status) + " " +
         std::string(phrase ? *phrase : "<unknown status code>") + "`";
}

UpdateClient::UpdateClient(UpdaterSettings settings, ProgramFacts facts, SemanticVersion current,
                           std::shared_ptr<HttpClient> http)
    : settings_(std::move(settings)),
      facts_(std::move(facts)),
      current_(std::move(current)),
      http_(std::move(http)) {}

Result<UpdateClient> UpdateClient::prepare(UpdaterSettings settings, ProgramFacts facts,
                                           const Result<std::string>& executable_path,
                                           std::shared_ptr<HttpClient> http) {
  if (settings.endpoints.empty()) return Error("Updater does not have any endpoints set.");
  if (!executable_path) return executable_path.error();
  // The path is only tested, not kept: "/opt/app/run" passes, while "run" or an empty path has no
  // parent folder and is refused.
  if (fs::path(executable_path.value()).parent_path().empty())
    return Error("Failed to determine updater package extract path.");
  // Parsed before `facts` is moved into the client. A version text that does not parse fails the
  // preparation, not each later check.
  SemanticVersion current = TRY(SemanticVersion::parse(facts.version_text));
  return UpdateClient(std::move(settings), std::move(facts), std::move(current), std::move(http));
}

Result<UpdaterSettings> program_updater_settings(const Configuration& config) {
  const nlohmann::json* section = config.facility_settings("updater");
  // A missing section gives the same message as an empty endpoint list, since neither leaves
  // anywhere to ask.
  if (!section) return Error("Updater does not have any endpoints set.");
  return read_updater_settings(*section);
}

ProgramFacts program_facts(const Configuration& config,
                           std::vector<std::string> relaunch_arguments) {
  std::error_code error;
  // This overload reports failure through `error` instead of throwing; "/tmp" is then used, so
  // collecting the facts does not fail over the folder.
  const fs::path temp = fs::temp_directory_path(error);
  return ProgramFacts{std::string(config.product_name()), std::string(config.version_text()),
                      current_platform(), std::move(relaunch_arguments),
                      error ? std::string("/tmp") : temp.string()};
}

Result<UpdateClient> UpdateClient::prepare(const Configuration& config,
                                           std::vector<std::string> relaunch_arguments,
                                           const Result<std::string>& executable_path,
                                           std::shared_ptr<HttpClient> http) {
  UpdaterSettings settings = TRY(program_updater_settings(config));
  return prepare(std::move(settings), program_facts(config, std::move(relaunch_arguments)),
                 executable_path, std::move(http));
}

std::string UpdateClient::user_agent() const {
  return std::string(kClientName) + "/" + facts_.version_text;
}

// Endpoints are tried in their configured order. Failures of transport, body or parsing are
// remembered and the next endpoint is tried; a later failure replaces an earlier one. The first
// readable manifest ends the search, even if its version turns out not to be newer.
Result<std::optional<UpdateRecord>> UpdateClient::check() const {
  const HttpRequest::Headers headers = {{"Accept", "application/json"},
                                        {"User-Agent", user_agent()}};
  const EndpointValues values{facts_.version_text, facts_.platform.target(), facts_.platform.arch(),
                              facts_.platform.bundle_type()};
  std::optional<Error> remembered;
  std::optional<UpdateManifest> manifest;
  for (const std::string& endpoint : settings_.endpoints) {
    const std::string url = fill_endpoint(endpoint, values);
    // Unlike a failed request, an address that is not a usable absolute URL ends the whole check;
    // later endpoints are not tried.
    TRY_VOID(check_absolute_url(url));

    // The manifest is trusted for where it comes from, so a redirect may not
    // leave https.
    auto response =
        http_->get(HttpRequest{url, headers, RedirectPolicy::HttpsOnly, kManifestSizeLimit});
    if (!response) {
      remembered = std::move(response).error();
      continue;
    }
    // 204 is the server's answer that there is no update. It ends the search as a success, even
    // when an earlier endpoint failed.
    if (response->status == 204) return std::optional<UpdateRecord>();
    // Other statuses leave no error of their own. If the first endpoint times out and the second
    // answers 404, the timeout is reported; if both answer 404, the general message at the end is.
    if (response->status < 200 || response->status > 299) continue;
    if (response->body_error) {
      remembered = *response->body_error;
      continue;
    }
    const std::string_view body(reinterpret_cast<const char*>(response->body.data()),
                                response->body.size());
    auto read = read_update_manifest(body);
    if (!read) {
      remembered = std::move(read).error();
      continue;
    }
    manifest = std::move(read).value();
    // Forgets failures of earlier endpoints; otherwise the test after the loop would report one of
    // them despite the manifest now in hand.
    remembered.reset();
    break;
  }
  if (remembered) return *remembered;
  if (!manifest) return Error("Could not fetch a valid release JSON from the remote");
  return decide(*manifest);
}

// With 1.2.0 running, a manifest for 1.2.0 or 1.1.9 gives none. This comes before the platform
// lookup, so a manifest without a package for this platform is an error only when its version is
// newer.
Result<std::optional<UpdateRecord>> UpdateClient::decide(const UpdateManifest& manifest) const {
  // Only a strictly newer version is offered, never a downgrade.
  if (compare_versions(manifest.version, current_) != std::strong_ordering::greater)
    return std::optional<UpdateRecord>();

  UpdateRecord record;
  record.version = manifest.version.to_string();
  record.notes = manifest.notes;
  record.pub_date_text = manifest.pub_date_text;
  record.pub_date = manifest.pub_date;
  if (manifest.platforms) {
    const std::vector<std::string> keys = facts_.platform.platform_keys();
    const PlatformPackage* chosen = nullptr;
    // The keys are tried in the order platform_keys() gives them, and the first one the manifest
    // lists wins, whatever the manifest's own order.
    for (const std::string& key : keys) {
      if (const auto it = manifest.platforms->find(key); it != manifest.platforms->end()) {
        chosen = &it->second;
        break;
      }
    }
    if (!chosen) return Error(missing_platforms_text(keys));
    record.download_url = chosen->url;
    record.signature = chosen->signature;
  } else {
    // Both are dereferenced without a test: a manifest that has no platforms map must hold a url
    // and a signature by the time it gets here.
    record.download_url = *manifest.url;
    record.signature = *manifest.signature;
  }
  return std::optional<UpdateRecord>(std::move(record));
}

Result<std::vector<uint8_t>> UpdateClient::download(const UpdateRecord& record) const {
  // The package is checked against its signature, so it may come over
  // plain http, as the manifest may say.
  const HttpRequest request{record.download_url,
                            {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}},
                            RedirectPolicy::WebProtocols,
                            kPackageSizeLimit};
  HttpResponse response = TRY(http_->get(request));
  // The status is tested before the body, so a refused download is reported by its status even if
  // its body also broke off.
  if (response.status < 200 || response.status > 299)
    return Error(download_status_text(response.status));
  if (response.body_error) return *response.body_error;
  return std::move(response.body);
}

// Both texts must parse before the package is checked. The trusted comment is consulted last,
// because until the signature holds its version is only a claim.
Result<void> UpdateClient::verify(const UpdateRecord& record,
                                  std::span<const uint8_t> package) const {
  const MinisignPublicKey key = TRY(parse_minisign_public_key(settings_.pubkey));
  const MinisignSignature signature = TRY(parse_minisign_signature(record.signature));
  TRY_VOID(verify_minisign(key, signature, package));
  return check_signed_version(signature.trusted_comment, record.version);
}

// Chooses the program to start by installer kind: a setup program is started itself, an MSI
// package goes through msiexec, and a Debian package is passed on as a bare file.
platform::InstallerLaunch UpdateClient::installer_launch(const StagedInstaller& staged) const {
  platform::InstallerLaunch launch;
  switch (staged.kind) {
    case PackageKind::SetupProgram:
      launch.file = staged.path;
      launch.arguments = setup_program_arguments(settings_.install_mode, facts_.relaunch_arguments,
                                                 settings_.installer_arguments);
      break;
    case PackageKind::MsiPackage: {
      // getenv gives null when the variable is unset. That becomes nullopt here, as a string view
      // must not be built from a null pointer.
      const char* system_root = std::getenv("SYSTEMROOT");
      launch.file =
          msiexec_path(system_root ? std::optional<std::string_view>(system_root) : std::nullopt);
      launch.arguments = msi_arguments(staged.path, settings_.install_mode,
                                       facts_.relaunch_arguments, settings_.installer_arguments);
      break;
    }
    case PackageKind::DebianPackage:
    case PackageKind::ZipArchive:
      // The desktop's handler for Debian packages takes the file alone.
      launch.file = staged.path;
      break;
  }
  // Derived from the finished argument list, so it has to follow the switch. For a Debian package
  // the list is empty.
  launch.parameters = join_arguments(launch.arguments);
  return launch;
}

Result<void> UpdateClient::download_and_install(const UpdateRecord& record,
                                                platform::InstallerLauncher& launcher) const {
  // The same buffer is verified and then staged, so the bytes written are the ones the signature
  // covered; nothing is fetched or read again in between.
  const std::vector<uint8_t> package = TRY(download(record));
  // Nothing reaches the disk before the signature holds.
  TRY_VOID(verify(record, package));
  const StagedInstaller staged =
      TRY(stage_package(package, StagingRequest{facts_.temp_folder, facts_.product_name,
                                                record.version, facts_.platform.system}));

  // Called only once staging has succeeded, so the earlier returns need no matching
  // after_failed_start(). From here on a failed start must make that call before it returns.
  launcher.before_exit();
  const platform::InstallerLaunch launch = installer_launch(staged);
  if (auto started = launcher.start(launch); !started) {
    // A package written as one file goes; an unpacked folder stays, as the
    // installer may have begun reading it.
    if (staged.form == StagedForm::SingleFile) {
      // A failed removal is ignored so that the caller hears why the installer did not start.
      std::error_code ignored;
      fs::remove(staged.path, ignored);
    }
    launcher.after_failed_start();
    return std::move(started).error();
  }
  // Reached only after a successful start. The return that follows matters only if the launcher's
  // exit_process() comes back.
  launcher.exit_process();
  return ok();
}

}  // namespace velmora
