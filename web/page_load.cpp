/*
 * Runs the redirect script in finished non-local pages; the script itself tests for the error
 * page.
 */
#include "web/page_load.h"

#include "web/local_url.h"

namespace velmora {

void page_load_hook(platform::WebWindow& window, const Url& url, platform::LoadEvent event) {
  if (event != platform::LoadEvent::Finished) return;
  if (is_local_url(url)) return;
  window.evaluate_script(error_redirect_script());
}

}  // namespace velmora
