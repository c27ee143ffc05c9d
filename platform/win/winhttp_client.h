#pragma once

// The WinHTTP client with chosen transfer limits. The program uses
// make_winhttp_client() (win_platform.h), which takes kHttpTransferLimits;
// tests pass shorter limits so that a stalled server is given up on in
// seconds.

#include <memory>

#include "platform/http_client.h"

namespace velmora::win {

[[nodiscard]] std::shared_ptr<HttpClient> make_winhttp_client(const HttpTransferLimits& limits);

// The text WinHTTP's own module gives for one of its error codes, or the
// system's text for any other code.
[[nodiscard]] std::string winhttp_message(unsigned long code);

}  // namespace velmora::win
