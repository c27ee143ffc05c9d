/*
 * Turns the updater section's JSON into UpdaterSettings, checking each value's type before it is
 * read. read_updater_settings takes the endpoints first, then the key, then the optional Windows
 * part, and leaves at the first error, so a caller gets complete settings or one error text. An
 * empty endpoint list passes here; UpdateClient::prepare refuses it later.
 */
#include "update/update_settings.h"

#include "update/update_url.h"

namespace velmora {
namespace {

using nlohmann::json;

Error invalid(std::string_view what) {
  return Error("invalid updater configuration: " + std::string(what));
}

// A missing or null list gives an empty one, while a single item that is not a string refuses the
// whole list.
Result<std::vector<std::string>> string_list(const json& object, std::string_view name) {
  std::vector<std::string> out;
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return out;
  if (!it->is_array()) return invalid("`" + std::string(name) + "` must be a list of strings");
  for (const json& item : *it) {
    if (!item.is_string()) return invalid("`" + std::string(name) + "` must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const json& section) {
  if (!section.is_object()) return invalid("the section must be an object");
  UpdaterSettings settings;
  settings.endpoints = TRY(string_list(section, "endpoints"));
  for (const std::string& endpoint : settings.endpoints) {
    const std::string scheme = TRY(url_scheme(endpoint));
    // The manifest decides what gets installed, so it is only ever fetched
    // over a verified connection.
    if (scheme != "https")
      return Error("The configured updater endpoint must use a secure protocol like `https`.");
  }

  const auto pubkey = section.find("pubkey");
  if (pubkey == section.end() || !pubkey->is_string()) return invalid("`pubkey` must be a string");
  settings.pubkey = pubkey->get<std::string>();

  if (const auto windows = section.find("windows");
      windows != section.end() && !windows->is_null()) {
    if (!windows->is_object()) return invalid("`windows` must be an object");
    // Unlike `windows` itself, a null `installMode` counts as present and is refused; a missing
    // one keeps the default.
    if (const auto mode = windows->find("installMode"); mode != windows->end()) {
      if (!mode->is_string()) return invalid("`installMode` must be a string");
      settings.install_mode = TRY(parse_install_mode(mode->get<std::string>()));
    }
    settings.installer_arguments = TRY(string_list(*windows, "installerArgs"));
  }
  return settings;
}

}  // namespace velmora
