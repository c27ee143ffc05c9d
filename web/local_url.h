#pragma once

#include "base/url.h"

namespace velmora {

// Whether `url` is one of the shell's own pages: data: and about: URLs, the
// shell's asset scheme, and any URL on the local origin's host.
[[nodiscard]] bool is_local_url(const Url& url);

// The one-line script that sends the window back to the start page when the
// current document is the web engine's error page.
[[nodiscard]] std::string error_redirect_script();

}  // namespace velmora
