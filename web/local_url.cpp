#include "web/local_url.h"

#include "config/build_settings.h"
#include "config/configuration.h"

namespace velmora {

std::string error_redirect_script() {
  // The engine shows its error page under a protocol of its own while
  // reporting the failed address as the page's URL, so this protocol test
  // tells the error page apart from any page the Workspace serves.
  return "if(location.protocol===\"" + std::string(build::kErrorPageProtocol) +
         "\")location.replace(\"" + start_page_url() + "\");";
}

}  // namespace velmora
