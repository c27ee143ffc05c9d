// The HTTP client's module as the window shell opens it: when the module
// cannot be found, each request fails with the reason and the address, and
// nothing else of the program is affected.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/posix/http_client_module.h"

namespace velmora {
namespace {

using testing::AllOf;
using testing::HasSubstr;

TEST(HttpClientModule, MissingModuleFailsEveryRequestWithTheReasonAndTheAddress) {
  const std::shared_ptr<HttpClient> client =
      posix::http_client_from_module({"no-such-folder-for-the-http-client"});
  ASSERT_NE(client, nullptr);
  for (const char* url : {"https://example.test/latest.json", "https://example.test/x.deb"}) {
    HttpRequest request;
    request.url = url;
    const Result<HttpResponse> response = client->get(request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message(),
                AllOf(HasSubstr("could not be loaded"), HasSubstr("velmora-ia-http.so"),
                      HasSubstr(std::string("for url (") + url + ")")));
  }
}

}  // namespace
}  // namespace velmora
