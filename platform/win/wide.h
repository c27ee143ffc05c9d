#pragma once

// UTF-8 and UTF-16 conversions at the Win32 boundary, and the system's text
// for an error code. Private to platform/win.

#include <string>
#include <string_view>

#include "base/result.h"

namespace velmora::win {

// Invalid sequences become U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code, without the trailing line
// break.
[[nodiscard]] std::string system_message(unsigned long code);
// `what` + ": " + the message of GetLastError().
[[nodiscard]] Error last_error(std::string_view what);

}  // namespace velmora::win
