/*
 * Turns an update manifest in JSON into an UpdateManifest, stopping with an error at the first
 * fault it meets. The overload for text runs the strict JSON parser and passes the document on to
 * the overload that does the reading. Member types are checked mostly in optional_string, on which
 * required_string and read_platform build. Once the members are read, a last step demands a
 * top-level url and signature if there is no platforms object.
 */
#include "update/manifest.h"

#include "update/strict_json.h"
#include "update/update_url.h"

namespace velmora {
namespace {

using nlohmann::json;

std::string type_name(const json& value) {
  return value.type_name();
}

// A member that must be a string when present; null counts as absent only
// where the member may be null.
enum class NullAllowed { No, Yes };

// Tells three outcomes apart: an absent member gives an empty optional, a string gives its value,
// and another type gives an error. An empty string counts as present. `where` is appended directly
// to the field name in the message, so it must be empty or begin with a blank.
Result<std::optional<std::string>> optional_string(const json& object, std::string_view name,
                                                   NullAllowed null_allowed,
                                                   std::string_view where) {
  const auto it = object.find(name);
  if (it == object.end()) return std::optional<std::string>();
  if (it->is_null() && null_allowed == NullAllowed::Yes) return std::optional<std::string>();
  if (!it->is_string())
    return Error("invalid type for `" + std::string(name) + "`" + std::string(where) + ": " +
                 type_name(*it) + " found, a string" +
                 (null_allowed == NullAllowed::Yes ? " or null" : "") + " expected");
  return std::optional<std::string>(it->get<std::string>());
}

// Null is refused here by the type check, so "missing field" is reported only when the member is
// really absent.
Result<std::string> required_string(const json& object, std::string_view name,
                                    std::string_view where) {
  auto value = TRY(optional_string(object, name, NullAllowed::No, where));
  if (!value) return Error("missing field `" + std::string(name) + "`" + std::string(where));
  return std::move(*value);
}

Result<PlatformPackage> read_platform(const std::string& key, const json& entry) {
  const std::string where = " of platform `" + key + "`";
  if (!entry.is_object())
    return Error("invalid type for platform `" + key + "`: " + type_name(entry) +
                 " found, an object expected");
  // The signature is only checked to be a string here; its encoding is not looked at.
  PlatformPackage package;
  package.url = TRY(required_string(entry, "url", where));
  if (auto valid = check_absolute_url(package.url); !valid)
    return Error("invalid value for `url`" + where + ": " + valid.error().message());
  package.signature = TRY(required_string(entry, "signature", where));
  return package;
}

}  // namespace

Result<UpdateManifest> read_update_manifest(std::string_view text) {
  const json document = TRY(parse_strict_json(text));
  return read_update_manifest(document);
}

Result<UpdateManifest> read_update_manifest(const json& document) {
  if (!document.is_object())
    return Error("invalid type for the update manifest: " + type_name(document) +
                 " found, an object expected");
  UpdateManifest manifest;

  // "name" is another name for "version"; giving both is giving it twice.
  if (document.contains("version") && document.contains("name"))
    return Error("duplicate field `version`");
  // At most one of the two names is present at this point. With neither, the lookup of "version"
  // finds nothing and the missing-field error follows.
  const char* version_member = document.contains("name") ? "name" : "version";
  auto version_text = TRY(optional_string(document, version_member, NullAllowed::No, ""));
  if (!version_text) return Error("missing field `version`");
  // The version parser accepts only digits in the major number, so "v1.2.0" would fail if the
  // prefix were not removed first.
  manifest.version = TRY(SemanticVersion::parse(strip_leading_v(*version_text)));

  manifest.notes = TRY(optional_string(document, "notes", NullAllowed::Yes, ""));

  manifest.pub_date_text = TRY(optional_string(document, "pub_date", NullAllowed::Yes, ""));
  // The text and the parsed date are set together or not at all. An empty string is present, so it
  // fails as a date instead of counting as absent.
  if (manifest.pub_date_text) {
    auto date = parse_rfc3339(*manifest.pub_date_text);
    if (!date) return Error("invalid value for `pub_date`: " + date.error().message());
    manifest.pub_date = date.value();
  }

  // Null means the same as absent. An empty object does not: it stores an empty map, which still
  // selects the static form and skips the url and signature check at the end.
  if (const auto it = document.find("platforms"); it != document.end() && !it->is_null()) {
    if (!it->is_object())
      return Error("invalid type for `platforms`: " + type_name(*it) +
                   " found, an object or null expected");
    std::map<std::string, PlatformPackage> platforms;
    // Every entry is read, not only this platform's, so that a broken
    // manifest fails the same way for every program.
    for (const auto& [key, entry] : it->items()) platforms[key] = TRY(read_platform(key, entry));
    manifest.platforms = std::move(platforms);
  }

  manifest.url = TRY(optional_string(document, "url", NullAllowed::Yes, ""));
  // The address is checked even when platforms are given and it will go unused, so a malformed one
  // still makes the manifest invalid.
  if (manifest.url) {
    if (auto valid = check_absolute_url(*manifest.url); !valid)
      return Error("invalid value for `url`: " + valid.error().message());
  }
  manifest.signature = TRY(optional_string(document, "signature", NullAllowed::Yes, ""));

  if (!manifest.platforms) {
    if (!manifest.url) return Error("the `url` field was not set on the updater response");
    if (!manifest.signature)
      return Error("the `signature` field was not set on the updater response");
  }
  return manifest;
}

}  // namespace velmora
