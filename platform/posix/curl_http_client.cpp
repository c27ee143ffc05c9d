#include "platform/posix/curl_http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace velmora {
namespace {

constexpr long kRedirectLimit = 10;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::vector<uint8_t>*>(user);
  body->insert(body->end(), reinterpret_cast<uint8_t*>(data),
               reinterpret_cast<uint8_t*>(data) + size * count);
  return size * count;
}

// The short description of a failure, by where in the exchange it happened.
std::string_view describe(CURLcode code) {
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return "error following redirect";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
    case CURLE_HTTP2_STREAM:
      return "error decoding response body";
    default:
      return "error sending request";
  }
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
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);

    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* final_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &final_url);
    response.status = static_cast<int>(status);
    response.final_url = final_url ? final_url : request.url;

    if (code == CURLE_OK) return response;
    const std::string detail = error_detail[0] != '\0' ? error_detail : curl_easy_strerror(code);
    // A redirect to a protocol that the request does not allow ends with the
    // redirect's status in hand.
    const bool redirect_refused =
        code == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status <= 399;
    const std::string_view what = redirect_refused ? "error following redirect" : describe(code);
    Error error(std::string(what) + " (" + detail + ") for url (" + request.url + ")");
    // A status that arrived before the failure is still the server's answer;
    // only its body is lost.
    if (status > 0 && describe(code) == "error decoding response body") {
      response.body_error = std::move(error);
      response.body.clear();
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
