#pragma once

// The local origin's answers: the engine asks for every request to the
// local host, and the shell answers from the program's own assets, never the
// network. Private to platform/win.

#include <functional>
#include <string_view>

#include "base/result.h"
#include "platform/win/webview2_sdk.h"
#include "web/local_request.h"

namespace velmora::win {

using LocalServer = std::function<Result<LocalResponse>(std::string_view request_url)>;

// Answers one request through `serve`; a request it cannot answer is left to
// the engine, which then answers as it would without us.
HRESULT answer_local_request(ICoreWebView2Environment* environment,
                             ICoreWebView2WebResourceRequestedEventArgs* args,
                             const LocalServer& serve);

}  // namespace velmora::win
