/*
 * Turns one intercepted engine request into a response built from what the serve callback returns,
 * with the body in a memory stream and the status and header values taken from that answer.
 */
#include "platform/win/webview2_local_origin.h"

#include <shlwapi.h>

#include <string>

#include "platform/win/com_ptr.h"
#include "platform/win/webview2_strings.h"
#include "platform/win/wide.h"

namespace velmora::win {

HRESULT answer_local_request(ICoreWebView2Environment* environment,
                             ICoreWebView2WebResourceRequestedEventArgs* args,
                             const LocalServer& serve) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  // Up to the last call, a failing step returns S_OK with no response set, which leaves the
  // request to the engine; only put_Response can report an error.
  if (!environment || !serve || FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  auto answer = serve(take_engine_string(raw));
  if (!answer) return S_OK;
  const LocalResponse& local = *answer;
  // SHCreateMemStream copies the bytes, so the stream can outlive the answer; adopt takes over the
  // reference it returns.
  ComPtr<IStream> body = ComPtr<IStream>::adopt(
      SHCreateMemStream(local.body.data(), static_cast<UINT>(local.body.size())));
  if (!body) return S_OK;
  // Exactly these two headers: no content security policy, nothing else.
  const std::wstring headers = widen("Content-Type: " + local.content_type +
                                     "\r\nAccess-Control-Allow-Origin: " + local.allow_origin);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(body.get(), local.status, L"OK",
                                                    headers.c_str(), response.put()))) {
    return S_OK;
  }
  return args->put_Response(response.get());
}

}  // namespace velmora::win
