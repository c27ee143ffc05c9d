#pragma once

// Texts that cross the engine's boundary. Private to platform/win.

#include <windows.h>

#include <string>

namespace velmora::win {

// The engine's strings are allocated for the caller, who frees them; this
// takes one over as UTF-8 (empty for null).
[[nodiscard]] std::string take_engine_string(LPWSTR text);

// "0x8007139F" for logs and error texts.
[[nodiscard]] std::string hresult_text(HRESULT result);

}  // namespace velmora::win
