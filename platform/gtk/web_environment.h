#pragma once

// The one web context of the process: the profile in the application data
// folder and the local origin's scheme.

#include <webkit2/webkit2.h>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/folders.h"
#include "platform/gtk/glib_ptr.h"

namespace velmora::gtk {

// Creates the context, with the profile (cookies, storage, cache) kept in the
// application data folder, which is created with its parents. Fails when the
// folder cannot be resolved or created.
[[nodiscard]] Result<GRefPtr<WebKitWebContext>> create_web_context(
    const Configuration& config, const platform::Folders& folders);

}  // namespace velmora::gtk
