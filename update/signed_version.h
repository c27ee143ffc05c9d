#pragma once

// The version a release was signed for, carried in the signature's trusted
// comment, against the version the manifest announced.

#include <string_view>

#include "base/result.h"

namespace velmora {

// Takes the first tab-separated field of `trusted_comment` that begins with
// "version:". None means the signature names no version, which is accepted.
// Otherwise the signed version must be the announced one, so that a tampered
// manifest cannot pass an older signed package off as a newer release.
[[nodiscard]] Result<void> check_signed_version(std::string_view trusted_comment,
                                                std::string_view announced_version);

}  // namespace velmora
