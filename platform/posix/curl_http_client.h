#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/http_client.h"

namespace velmora {

struct CurlHttpClientOptions {
  // Trusted roots in place of the system's. Only tests set it, to trust a
  // test authority; the program always uses the system's roots.
  std::optional<std::string> ca_bundle_path;
  // The program always uses kHttpTransferLimits; tests pass shorter ones so
  // that a stalled server is given up on in seconds.
  HttpTransferLimits limits = kHttpTransferLimits;
};

// The HTTP client on libcurl. Each request uses its own handle, so requests
// from several threads at once are safe.
[[nodiscard]] std::shared_ptr<HttpClient> make_curl_http_client(CurlHttpClientOptions options = {});

}  // namespace velmora
