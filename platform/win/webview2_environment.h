#pragma once

// Where and how the main window's engine runs: its profile in the user's
// local application data, and the switches it is started with.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::win {

enum class Autoplay { NeedsUserGesture, Allowed };

// LocalAppData joined with the application identifier, created with every
// missing parent. The profile (cookies, storage, cache) lives there.
[[nodiscard]] Result<std::wstring> webview2_user_data_folder(std::string_view app_id);

// The browser arguments handed to the engine at environment creation.
[[nodiscard]] std::wstring webview2_browser_arguments(Autoplay autoplay);

}  // namespace velmora::win
