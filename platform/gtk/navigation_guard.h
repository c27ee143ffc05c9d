#pragma once

// The window process's side of the navigation guard (web_extension/): it
// loads the guard into the web processes of a context, tells it which pages'
// top frames it guards, and reads its reports of the requests it stopped.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::gtk {

enum class GuardInstalled { Yes, No };

// Has every web process of `context` load the guard, when its module is found
// beside the program (the build folder, or the library folder it is installed
// to). Without it, one line says so on standard error, and windows judge
// their top-frame navigations at the response instead.
GuardInstalled install_navigation_guard(WebKitWebContext* context);

enum class Guarded { Yes, No };

// Puts the top frame of `view` under the guard of its context, for web
// processes started from now on; call it before the view loads anything. The
// guard also runs `document_script` in each of the view's top-level
// documents (one script for all the guarded views of a context); without
// the guard the caller must attach the script itself.
[[nodiscard]] Guarded guard_navigations_of(WebKitWebView* view, std::string_view document_script);

// Runs `script` in the top frame of `view`, in the page's script world, and
// lets its value go. In a guarded view the guard runs it, so the value never
// comes back to this process; when no guard takes it, and in views without
// one, the engine's own call runs it. Cancelling `cancellable` drops what has
// not been sent on yet.
void run_script_in_page(WebKitWebView* view, Guarded guarded, std::string_view script,
                        GCancellable* cancellable);

// The address the guard stopped, when `message` is the guard's report.
[[nodiscard]] std::optional<std::string> stopped_navigation_uri(WebKitUserMessage* message);

}  // namespace velmora::gtk
