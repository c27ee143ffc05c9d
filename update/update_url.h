#pragma once

// URLs of the update client: the check of an absolute URL and the endpoint
// template's placeholders.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora {

// Accepts an absolute URL with an authority (scheme "://" host, an optional
// port, then anything a URL may carry without white space or bytes outside
// ASCII); the error text names the URL and the reason it was refused.
[[nodiscard]] Result<void> check_absolute_url(std::string_view url);

// The URL's scheme in lower case, or the URL parser's reason it has none.
[[nodiscard]] Result<std::string> url_scheme(std::string_view url);

struct EndpointValues {
  std::string_view current_version;
  std::string_view target;
  std::string_view arch;
  std::string_view bundle_type;
};

// Replaces the placeholders of an endpoint, first in the form they take in a
// URL path ("%7B%7Btarget%7D%7D"), then as written ("{{target}}"). The
// version is percent-encoded, as it could carry "+" or other bytes that
// would change the URL's meaning.
[[nodiscard]] std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values);

}  // namespace velmora
