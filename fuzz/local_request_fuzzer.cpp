// The local origin's request mapping. Every request URL, whatever its path,
// is answered with the start page: status 200, the page's media type, the
// requesting origin echoed, and the page's bytes unchanged. The path's table
// key is valid UTF-8 whatever the escapes in the URL decode to.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "config/configuration.h"
#include "fuzz/fuzz_support.h"
#include "web/local_request.h"

using namespace velmora;

namespace {

const Configuration& configuration() {
  static const Configuration* config = [] {
    auto created = Configuration::create(32);
    if (!created) fuzz::fail("the configuration cannot be built", created.error().message());
    return new Configuration(std::move(created).value());
  }();
  return *config;
}

const std::vector<unsigned char>& start_page() {
  static const std::vector<unsigned char> page = *configuration().asset("/index.html");
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ByteCursor cursor(data, size);
  // The first line is the requesting window's origin, the rest the URL.
  const std::string_view origin = cursor.take_until('\n');
  const std::string_view url = cursor.rest();

  const std::string candidate = local_request_candidate(url);
  fuzz::require(fuzz::is_valid_utf8(candidate), "the table key is not valid UTF-8", url);

  const auto response = serve_local_request(configuration(), url, origin);
  fuzz::require(response.has_value(), "a local request went unanswered", url);
  fuzz::require(response->status == 200, "a local answer is not 200", url);
  fuzz::require(response->asset_key == "/index.html", "a local answer is not the start page", url);
  fuzz::require(response->content_type == "text/html", "the start page is not text/html", url);
  fuzz::require(response->allow_origin == origin, "the requesting origin was not echoed", url);
  fuzz::require(response->body == start_page(), "the start page's bytes changed", url);
  return 0;
}
