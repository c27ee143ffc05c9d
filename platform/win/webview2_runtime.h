#pragma once

// Whether the evergreen WebView2 runtime is installed for this user. Private
// to platform/win.

#include <optional>
#include <string>

namespace velmora::win {

// The installed runtime's version, read where its installer records it
// (machine-wide, then per user); none when neither has a usable version.
[[nodiscard]] std::optional<std::string> installed_webview2_runtime();

}  // namespace velmora::win
