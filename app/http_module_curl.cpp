// The HTTP client's module on Linux: libcurl and the libraries it needs,
// opened by the window shell only when an update check first asks for a
// client (platform/posix/http_client_module.h).

#include "platform/posix/curl_http_client.h"
#include "platform/posix/http_client_module.h"

extern "C" __attribute__((visibility("default"))) std::shared_ptr<velmora::HttpClient>
velmora_ia_http_client() {
  return velmora::make_curl_http_client();
}

// The entry's type is checked against the loader's expectation here, where
// both are visible.
static_assert(std::is_same_v<decltype(&velmora_ia_http_client), velmora::posix::HttpClientEntry>);
