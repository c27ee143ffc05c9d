#pragma once

// The real environment-creation seam: the SDK's loader, WebView2Loader.dll,
// shipped beside the program and loaded at run time (mingw-w64 cannot link
// the SDK's static loader, which is built for Microsoft's linker).

#include "platform/win/webview2_web_window.h"

namespace velmora::win {

// Creates environments through the loader beside the program. With no
// WebView2 runtime for this user the seam answers what the loader answers,
// which webview2_runtime_missing recognises; with no loader DLL it answers
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND).
[[nodiscard]] WebView2EnvironmentFactory webview2_loader_factory();

// The loader's answer when no WebView2 runtime is installed for this user.
[[nodiscard]] bool webview2_runtime_missing(HRESULT result);

}  // namespace velmora::win
