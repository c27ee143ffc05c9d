#include "platform/posix/http_client_module.h"

#include <mutex>
#include <utility>

#include "platform/posix/program_module.h"

namespace velmora::posix {
namespace {

class UnavailableHttpClient final : public HttpClient {
 public:
  explicit UnavailableHttpClient(Error error) : error_(std::move(error)) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    return Error("the HTTP client could not be loaded (" + error_.message() + ") for url (" +
                 request.url + ")");
  }

 private:
  Error error_;
};

}  // namespace

std::shared_ptr<HttpClient> http_client_from_module(const std::vector<std::string>& folders) {
  // Checks may ask from several threads at once; the module is opened once
  // and stays, as the clients it made keep its code in use.
  static std::mutex lock;
  static Result<void*> entry = Error("not loaded yet");
  {
    const std::lock_guard<std::mutex> held(lock);
    if (!entry) entry = load_program_module(folders, kHttpClientModuleName, kHttpClientEntryName);
  }
  if (!entry) return std::make_shared<UnavailableHttpClient>(entry.error());
  return reinterpret_cast<HttpClientEntry>(*entry)();
}

}  // namespace velmora::posix
