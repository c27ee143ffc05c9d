#pragma once

// The update manifest that the workspace host publishes, read strictly: a
// member of the wrong type, a member given twice or a malformed entry for any
// platform makes the whole manifest invalid.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"
#include "update/rfc3339.h"

namespace velmora {

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  SemanticVersion version;  // Leading "v"s already removed.
  std::optional<std::string> notes;
  std::optional<std::string> pub_date_text;
  std::optional<DateTime> pub_date;
  // The static form; when present, the top-level url and signature are unused.
  std::optional<std::map<std::string, PlatformPackage>> platforms;
  // The dynamic form: one package for every platform.
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

// Reads a manifest from its text; the error text names the faulty member.
[[nodiscard]] Result<UpdateManifest> read_update_manifest(std::string_view text);

// The same from an already parsed document (duplicates are refused only when
// reading from text).
[[nodiscard]] Result<UpdateManifest> read_update_manifest(const nlohmann::json& document);

}  // namespace velmora
