#pragma once

// The WebView2 SDK's interfaces. The SDK is restored from NuGet at build time
// and never edited; its include folder and ours (cmake/webview2-sdk/include,
// for the header it names in another case than mingw-w64 spells it) are
// system include folders, so the MIDL output's pragmas for Microsoft's
// compiler raise no warnings.

#include <windows.h>

#include <WebView2.h>
