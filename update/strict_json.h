#pragma once

// A JSON reader for documents from outside that refuses a member given twice
// in one object: a reader that kept either copy silently could be made to
// read a different value than the one a reviewer of the document sees.

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/result.h"

namespace velmora {

[[nodiscard]] Result<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace velmora
