#pragma once

// What the window process and the navigation guard in the web process tell
// each other. Both sides are built from this one header, so they cannot
// disagree on a name or a format.

#include <string_view>

namespace velmora::gtk::guard {

// The file name of the guard module, in its folder of web-process extensions.
inline constexpr std::string_view kModuleName = "libvelmora-ia-navigation-guard.so";

// What the window process hands each new web process: the navigation rules'
// hosts (workspace, GitHub, Google, Discord, authentication service domain),
// the identifiers of the pages whose top frame is guarded, the address a
// stopped document request is sent to instead, and the document script that
// every top-level document of those pages runs (empty for none).
inline constexpr char kInitFormat[] = "(sssssatss)";

// The scheme of that address. Its handler fails every request as cancelled,
// which ends the load without a trace while the current page stays.
inline constexpr std::string_view kStopScheme = "velmora-ia-stop";
inline constexpr char kStopUri[] = "velmora-ia-stop:navigation";

// Sent to the window for every top-frame request the guard stopped: the
// address that was asked for, its method, and whether it was a server redirect.
inline constexpr char kLeftMessage[] = "velmora-ia.navigation-left";
inline constexpr char kLeftFormat[] = "(ssb)";

// Sent by the window to a guarded page: a script to run in its top frame, in
// the page's own script world, whose value nobody reads. The engine's own
// script call would send the value back, and receiving it makes the window
// process start a JavaScript engine of its own, megabytes for a value it
// drops. The guard answers with the same name and no parameters once the
// script has run; an error instead means the guard did not run it (no guard
// in that process, or no top frame known to it yet).
inline constexpr char kRunScriptMessage[] = "velmora-ia.run-script";
inline constexpr char kRunScriptFormat[] = "(s)";

}  // namespace velmora::gtk::guard
