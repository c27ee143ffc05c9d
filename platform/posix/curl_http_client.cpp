#include "platform/posix/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

namespace velmora {
namespace {

constexpr long kRedirectLimit = 10;
// Probes on an idle connection keep routers from dropping it and notice a
// peer that went away (a laptop's suspend, a changed network) without
// waiting for the low-speed window.
constexpr long kKeepaliveIdleSeconds = 15;
constexpr long kKeepaliveIntervalSeconds = 5;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Why the body stopped being received before the server finished it.
enum class BodyStop { None, TooLarge, OutOfMemory };

struct BodySink {
  std::vector<uint8_t>& body;
  uint64_t limit = 0;
  BodyStop stop = BodyStop::None;
};

// Capacity grows by doubling, but never past the limit, so a body at the
// limit holds no more than the limit.
void make_room(std::vector<uint8_t>& body, size_t more, uint64_t limit) {
  const size_t needed = body.size() + more;
  if (needed <= body.capacity()) return;
  const uint64_t doubled = std::max<uint64_t>(needed, uint64_t{body.capacity()} * 2);
  body.reserve(static_cast<size_t>(std::min(doubled, limit)));
}

// libcurl is C: nothing may be thrown through it. A short count tells it to
// stop, and the sink says why.
size_t append_body(char* data, size_t size, size_t count, void* user) noexcept {
  auto& sink = *static_cast<BodySink*>(user);
  const size_t length = size * count;
  if (length > sink.limit - sink.body.size()) {
    sink.stop = BodyStop::TooLarge;
    return 0;
  }
  try {
    make_room(sink.body, length, sink.limit);
    sink.body.insert(sink.body.end(), reinterpret_cast<uint8_t*>(data),
                     reinterpret_cast<uint8_t*>(data) + length);
  } catch (const std::bad_alloc&) {
    sink.stop = BodyStop::OutOfMemory;
    return 0;
  }
  return length;
}

// Whether the server's status line had arrived when the request failed.
enum class Stage { BeforeStatus, AfterStatus };

constexpr std::string_view kBodyFailure = "error decoding response body";

// The short description of a failure, by where in the exchange it happened.
std::string_view describe(CURLcode code, Stage stage) {
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return "error following redirect";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
    case CURLE_HTTP2_STREAM:
    case CURLE_FILESIZE_EXCEEDED:
      return kBodyFailure;
    case CURLE_OPERATION_TIMEDOUT:
      return stage == Stage::AfterStatus ? kBodyFailure : "error sending request";
    default:
      return "error sending request";
  }
}

std::string too_large_text(BodySizeLimit limit) {
  return "the response body is larger than " + std::to_string(limit.bytes) + " bytes";
}

void apply_limits(CURL* handle, const HttpTransferLimits& limits) {
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(limits.connect_timeout).count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                   static_cast<long>(limits.low_speed_bytes_per_second));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>(limits.low_speed_window.count()));
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, kKeepaliveIdleSeconds);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, kKeepaliveIntervalSeconds);
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlHttpClientOptions options) : options_(std::move(options)) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return Error("error sending request (out of memory) for url (" + request.url + ")");
    CURL* handle = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
      const std::string line = name + ": " + value;
      // Appending keeps the head of a list that already has one.
      curl_slist* head = curl_slist_append(headers.get(), line.c_str());
      if (!head)
        return Error("error sending request (out of memory) for url (" + request.url + ")");
      if (!headers) headers.reset(head);
    }

    HttpResponse response;
    BodySink sink{response.body, request.body_limit.bytes};
    char error_detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_detail);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Only the web's own protocols, for the first request and every redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.redirects == RedirectPolicy::HttpsOnly ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kRedirectLimit);
    // Verification is never switched off; these are libcurl's defaults,
    // stated so that no later change can lose them silently.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.ca_bundle_path)
      curl_easy_setopt(handle, CURLOPT_CAINFO, options_.ca_bundle_path->c_str());
    apply_limits(handle, options_.limits);
    // A body announced as too large is refused before any of it is read; one
    // sent without a length is stopped in the write callback.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(
                         request.body_limit.bytes, std::numeric_limits<curl_off_t>::max())));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* final_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
    response.status = static_cast<int>(status);
    response.final_url = final_url ? final_url : request.url;

    if (code == CURLE_OK) return response;
    std::string detail = error_detail[0] != '\0' ? error_detail : curl_easy_strerror(code);
    if (code == CURLE_FILESIZE_EXCEEDED || sink.stop == BodyStop::TooLarge)
      detail = too_large_text(request.body_limit);
    else if (sink.stop == BodyStop::OutOfMemory)
      detail = "out of memory";
    const Stage stage = status > 0 ? Stage::AfterStatus : Stage::BeforeStatus;
    // A redirect to a protocol that the request does not allow ends with the
    // redirect's status in hand.
    const bool redirect_refused =
        code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status <= 399;
    const std::string_view what =
        redirect_refused ? "error following redirect" : describe(code, stage);
    Error error(std::string(what) + " (" + detail + ") for url (" + request.url + ")");
    // A status that arrived before the failure is still the server's answer;
    // only its body is lost, and none of it is kept.
    if (stage == Stage::AfterStatus && what == kBodyFailure) {
      response.body_error = std::move(error);
      response.body.clear();
      response.body.shrink_to_fit();
      return response;
    }
    return error;
  }

 private:
  CurlHttpClientOptions options_;
};

}  // namespace

std::shared_ptr<HttpClient> make_curl_http_client(CurlHttpClientOptions options) {
  // libcurl's global set-up is not thread-safe, so it runs once, here, before
  // any request can be made.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_shared<CurlHttpClient>(std::move(options));
}

}  // namespace velmora
