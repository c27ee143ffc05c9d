// The update manifest reader and the strict JSON reader under it. A text the
// strict reader accepts is plain JSON that a lenient reader reads to the same
// document (a member given twice being the only difference between them),
// and an accepted manifest holds what its members say.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/manifest.h"
#include "update/strict_json.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto strict = parse_strict_json(input);
  const auto lenient = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (strict) {
    fuzz::require(!lenient.is_discarded(), "the strict reader accepts text that is not JSON",
                  input);
    fuzz::require(*strict == lenient, "the strict reader reads another document", input);
  } else {
    fuzz::require(!strict.error().message().empty(), "refused JSON without a reason");
  }

  const auto manifest = read_update_manifest(input);
  if (!manifest) {
    fuzz::require(!manifest.error().message().empty(), "refused manifest without a reason");
    return 0;
  }
  fuzz::require(strict.has_value(), "a manifest was read from text the JSON reader refuses", input);
  const nlohmann::json& document = *strict;

  // The version as the update record writes it reads back to the same one.
  const std::string version = manifest->version.to_string();
  const auto again = SemanticVersion::parse(version);
  fuzz::require(again && *again == manifest->version, "the manifest's version does not read back",
                version);

  // Present members are copied unchanged.
  const auto member_text = [&document](const char* name) -> std::optional<std::string> {
    const auto it = document.find(name);
    if (it == document.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  fuzz::require(manifest->notes == member_text("notes"), "notes differ from the manifest's");
  fuzz::require(manifest->pub_date_text == member_text("pub_date"),
                "publication time differs from the manifest's");
  fuzz::require(manifest->pub_date.has_value() == manifest->pub_date_text.has_value(),
                "a publication time was kept without its value");
  fuzz::require(manifest->url == member_text("url"), "url differs from the manifest's");
  fuzz::require(manifest->signature == member_text("signature"),
                "signature differs from the manifest's");

  // Either form gives a package for some platform.
  if (manifest->platforms) {
    const auto& entries = document.at("platforms");
    fuzz::require(manifest->platforms->size() == entries.size(),
                  "platform entries were lost or added");
    for (const auto& [key, package] : *manifest->platforms) {
      fuzz::require(entries.contains(key), "a platform key was made up", key);
      fuzz::require(entries.at(key).at("url") == package.url, "a platform url differs", key);
      fuzz::require(entries.at(key).at("signature") == package.signature,
                    "a platform signature differs", key);
    }
  } else {
    fuzz::require(manifest->url && manifest->signature,
                  "a manifest without platforms was accepted without url and signature");
  }
  return 0;
}
