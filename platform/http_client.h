#pragma once

// The HTTP client that the update client fetches the manifest and the
// package with. Requests have no time limit and follow redirects; server
// certificates and host names are always verified.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velmora {

// Which protocols a redirect may lead to.
enum class RedirectPolicy {
  // http or https: for content that is verified on its own (signed packages).
  WebProtocols,
  // https only: for content that is trusted because of where it came from.
  HttpsOnly,
};

struct HttpRequest {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  std::string url;
  Headers headers;
  RedirectPolicy redirects = RedirectPolicy::HttpsOnly;
};

struct HttpResponse {
  int status = 0;
  // The URL that answered, after redirects.
  std::string final_url;
  std::vector<uint8_t> body;
  // Set when the status arrived but the body could not be read whole; the
  // text is the client's, as for a request that got no response.
  std::optional<Error> body_error;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // GET `request.url`. An error means no response arrived (connection, TLS or
  // redirect failure); its text ends with " for url (<url>)" and a detail.
  [[nodiscard]] virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The standard reason phrase of an HTTP status code, or none.
[[nodiscard]] std::optional<std::string_view> http_reason_phrase(int status);

}  // namespace velmora
