// The local-URL test on its own, without the rest of local_url.cpp: the
// navigation rules are also built into the web process's guard module, which
// links nothing of the program's configuration.

#include "config/build_settings.h"
#include "web/local_url.h"

namespace velmora {

bool is_local_url(const Url& url) {
  if (url.scheme == "data") return true;
  if (url.scheme == build::kLocalScheme) return true;
  if (url.scheme == "about") return true;
  return !url.host.empty() && url.host == build::kLocalHost;
}

}  // namespace velmora
