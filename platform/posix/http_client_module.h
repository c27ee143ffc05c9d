#pragma once

// The HTTP client lives in a module of its own, opened the first time a
// client is asked for: libcurl and the dozen libraries it needs would
// otherwise be loaded and relocated before the window could be made, for a
// check that runs seconds later.

#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace velmora::posix {

inline constexpr const char* kHttpClientModuleName = "velmora-ia-http.so";
inline constexpr const char* kHttpClientEntryName = "velmora_ia_http_client";

// The module's entry: a new client that uses the system's trusted roots.
using HttpClientEntry = std::shared_ptr<HttpClient> (*)();

// A client from the module found in `folders` (as load_program_module looks
// for it). When the module cannot be loaded, the client answers every
// request with that error, so a check fails with it instead of the program.
[[nodiscard]] std::shared_ptr<HttpClient> http_client_from_module(
    const std::vector<std::string>& folders);

}  // namespace velmora::posix
