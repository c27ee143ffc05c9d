#pragma once

#include "base/url.h"
#include "platform/web_window.h"

namespace velmora {

// After every finished load of a remote page, asks the page to go back to the
// start page if it is the engine's error page.
void page_load_hook(platform::WebWindow& window, const Url& url, platform::LoadEvent event);

}  // namespace velmora
