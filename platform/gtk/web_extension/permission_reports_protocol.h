#pragma once

// What the web process's permission reports tell the window. Both sides are
// built from this one header, so they cannot disagree on a name or a format.

namespace velmora::gtk::permission_reports {

// Sent when a frame calls a page's permission function, just before the
// engine's own request: the report's number (unique in its web process), the
// family of the call ("notifications", "media", "geolocation") and the
// origin of the frame that called, as the engine holds it for the frame's
// document ("null" when it is opaque, empty when it could not be read).
inline constexpr char kAskedMessage[] = "velmora-ia.permission-asked";
inline constexpr char kAskedFormat[] = "(tss)";

// Sent when that call's result reached the page; a report whose request the
// engine never put to the window ends there.
inline constexpr char kSettledMessage[] = "velmora-ia.permission-settled";
inline constexpr char kSettledFormat[] = "(t)";

}  // namespace velmora::gtk::permission_reports
