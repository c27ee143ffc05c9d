/*
 * Extracts the version named in a tab-separated signature comment and compares it with the
 * announced one, by semantic value when both parse and by exact text otherwise.
 */
#include "update/signed_version.h"

#include <optional>
#include <string>

#include "base/semver.h"
#include "base/text.h"

namespace velmora {
namespace {

constexpr std::string_view kVersionField = "version:";

// In "a:1\tversion:1.2.0" the first pass reads "a:1", `start` moves past the tab and the second
// pass returns "1.2.0". The result is a view into the argument and must not outlive it. A bare
// "version:" gives an empty view, which still counts as a named version.
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment) {
  size_t start = 0;
  while (true) {
    const size_t tab = trusted_comment.find('\t', start);
    const std::string_view field =
        trusted_comment.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (text::starts_with(field, kVersionField)) return field.substr(kVersionField.size());
    if (tab == std::string_view::npos) return std::nullopt;
    start = tab + 1;
  }
}

}  // namespace

Result<void> check_signed_version(std::string_view trusted_comment,
                                  std::string_view announced_version) {
  const auto signed_text = signed_version_field(trusted_comment);
  if (!signed_text) return ok();

  bool same = false;
  auto signed_version = SemanticVersion::parse(strip_leading_v(*signed_text));
  auto announced = SemanticVersion::parse(strip_leading_v(announced_version));
  if (signed_version && announced) {
    same = signed_version.value() == announced.value();
  } else {
    // The raw texts are compared here, so a leading "v" on one side only is a mismatch.
    same = *signed_text == announced_version;
  }
  if (same) return ok();
  return Error("The update was signed for version " + std::string(*signed_text) +
               " but the update endpoint announced version " + std::string(announced_version) +
               ". The endpoint response may have been tampered with to force installing a "
               "different release.");
}

}  // namespace velmora
