#pragma once

// How the local origin answers: every request gets an asset of the table, the
// start page when nothing else fits.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/configuration.h"

namespace velmora {

struct LocalResponse {
  int status = 200;
  std::string asset_key;
  std::string content_type;
  std::string allow_origin;
  std::vector<unsigned char> body;
};

// The table key tried first for a request URL: query and fragment cut, one
// trailing "/" dropped, percent-decoded with U+FFFD for invalid UTF-8.
[[nodiscard]] std::string local_request_candidate(std::string_view request_url);

// Answers a request to the local origin. `origin` is the requesting window's
// local origin, echoed in Access-Control-Allow-Origin.
[[nodiscard]] Result<LocalResponse> serve_local_request(const Configuration& config,
                                                        std::string_view request_url,
                                                        std::string_view origin);

// The media type for an asset key, from its extension.
[[nodiscard]] std::string media_type_for(std::string_view key);

}  // namespace velmora
