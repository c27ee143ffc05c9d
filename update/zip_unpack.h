#pragma once

// Unpacking an update archive into its staging folder. The whole archive is
// checked before anything is written: every entry must be a plain file or
// folder whose path stays inside the staging folder, and the archive's
// directories must agree with each other.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace velmora {

class CheckedZip {
 public:
  // Opens `bytes` (which must outlive the object) and checks every entry.
  // Errors read "invalid Zip archive: ..." or "unsupported Zip archive: ...".
  [[nodiscard]] static Result<std::unique_ptr<CheckedZip>> open(std::span<const uint8_t> bytes);

  virtual ~CheckedZip() = default;

  // Writes every entry under `folder`, which must exist, keeping the folder
  // structure. An entry whose real content differs in size from what the
  // archive declares is refused.
  [[nodiscard]] virtual Result<void> unpack_into(const std::string& folder) = 0;
};

}  // namespace velmora
