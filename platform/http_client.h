#pragma once

// The HTTP client that the update client fetches the manifest and the
// package with. Requests follow redirects; server certificates and host names
// are always verified. Every request is bounded: a connection that cannot be
// made in time, a transfer that slows below a floor for a while, and a body
// larger than the request allows each end the request with an error, so a
// stalled or hostile server can neither hold a check forever nor fill memory.

#include <chrono>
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

// The most bytes a response's body may hold. A longer body, announced or
// sent, ends the request with an error once the limit is passed, and no more
// than the limit is ever kept.
struct BodySizeLimit {
  uint64_t bytes = 0;
};

// What a request that names no limit of its own may receive: enough for any
// small document, such as the update manifest.
inline constexpr BodySizeLimit kDefaultBodySizeLimit{uint64_t{1} << 20};

// How long a request may wait on the network. A connection (name lookup, TCP
// and TLS) must be made within `connect_timeout`; after that, a transfer that
// moves fewer than `low_speed_bytes_per_second` on average over
// `low_speed_window` is given up, whether the server is silent or trickling.
// There is no limit on the whole: a large download over a slow but working
// line goes on.
struct HttpTransferLimits {
  std::chrono::seconds connect_timeout{20};
  uint32_t low_speed_bytes_per_second = 1024;
  std::chrono::seconds low_speed_window{20};
};

// The limits the program's clients use; tests make clients with shorter ones.
inline constexpr HttpTransferLimits kHttpTransferLimits{};

struct HttpRequest {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  std::string url;
  Headers headers;
  RedirectPolicy redirects = RedirectPolicy::HttpsOnly;
  BodySizeLimit body_limit = kDefaultBodySizeLimit;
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

  // GET `request.url`. An error means no response arrived (connection, TLS,
  // redirect failure or a time limit before the status); its text ends with
  // " for url (<url>)" and a detail. A failure after the status, including a
  // body over the request's limit, is the response's `body_error`.
  [[nodiscard]] virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The standard reason phrase of an HTTP status code, or none.
[[nodiscard]] std::optional<std::string_view> http_reason_phrase(int status);

}  // namespace velmora
