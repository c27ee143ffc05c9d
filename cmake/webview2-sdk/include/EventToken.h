// The WebView2 SDK's header includes <EventToken.h> in the case Windows' own
// SDK spells it; mingw-w64 ships the same declarations as <eventtoken.h>, and
// our build machines have case-sensitive file systems.
#pragma once
#include <eventtoken.h>
