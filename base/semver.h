#pragma once

// Semantic Versioning 2.0.0: parsing, printing and precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmora {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;

  // Parses exactly one version, with nothing before or after it; the error
  // text describes the first fault, reading from the left.
  [[nodiscard]] static Result<SemanticVersion> parse(std::string_view text);

  [[nodiscard]] std::string to_string() const;

  // Equal in every part, build metadata included, identifier text for
  // identifier text.
  bool operator==(const SemanticVersion&) const = default;
};

// Precedence of Semantic Versioning 2.0.0; when it finds two versions equal,
// build metadata decides, identifier by identifier, a version without build
// metadata being the lowest.
[[nodiscard]] std::strong_ordering compare_versions(const SemanticVersion& a,
                                                    const SemanticVersion& b);

// Removes every leading lower-case "v", as release tags often carry one.
[[nodiscard]] std::string_view strip_leading_v(std::string_view text);

}  // namespace velmora
