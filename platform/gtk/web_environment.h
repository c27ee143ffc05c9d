#pragma once

// The one web context of the process: the profile in the application data
// folder and the local origin's scheme.

#include <webkit2/webkit2.h>

#include <memory>

#include "base/result.h"
#include "config/configuration.h"
#include "platform/folders.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/software_painting.h"

namespace velmora::gtk {

// Creates the context, with the profile (cookies, storage, cache) kept in the
// application data folder, which is created with its parents. Fails when the
// folder cannot be resolved or created. The EGL vendors, if hidden, are put
// back as soon as the context exists, before it starts any process.
[[nodiscard]] Result<GRefPtr<WebKitWebContext>> create_web_context(
    const Configuration& config, const platform::Folders& folders,
    std::unique_ptr<EglVendorsHidden> egl_vendors_hidden);

}  // namespace velmora::gtk
