// HTTPS through WinHTTP: the system's certificate store decides trust and
// the system's proxy settings apply, as for the user's other programs.

#include <windows.h>
// winhttp.h needs windows.h first.
#include <winhttp.h>

#include <memory>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

constexpr DWORD kRedirectLimit = 10;

struct InternetDeleter {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

std::string_view describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "error following redirect";
    default:
      return "error sending request";
  }
}

class WinHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest& request) override {
    const auto fail = [&](std::string_view what, DWORD code) {
      return Error(std::string(what) + " (" + system_message(code) + ") for url (" + request.url +
                   ")");
    };

    const std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return fail("builder error", GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) {
      return Error("builder error (URL scheme is not allowed) for url (" + request.url + ")");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    Internet session(WinHttpOpen(L"velmora-ia", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Before Windows 8.1 (and under some emulations) only the configured proxy.
    if (!session) {
      session.reset(WinHttpOpen(L"velmora-ia", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return fail("error sending request", GetLastError());
    // No time limit, as for every request of the update client.
    WinHttpSetTimeouts(session.get(), 0, 0, 0, 0);

    Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail("error sending request", GetLastError());
    Internet handle(
        WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return fail("error sending request", GetLastError());

    DWORD policy = request.redirects == RedirectPolicy::HttpsOnly
                       ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                       : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    DWORD limit = kRedirectLimit;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &limit,
                     sizeof(limit));

    std::wstring headers;
    for (const auto& [name, value] : request.headers)
      headers += widen(name + ": " + value + "\r\n");
    if (!WinHttpSendRequest(handle.get(),
                            headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(handle.get(), nullptr)) {
      const DWORD code = GetLastError();
      return fail(describe(code), code);
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    response.final_url = final_url(handle.get()).value_or(request.url);
    // A plain-http hop that an https-only request was led to: its content is
    // not trusted, whatever it says.
    if (request.redirects == RedirectPolicy::HttpsOnly && parts.nScheme == INTERNET_SCHEME_HTTPS &&
        response.final_url.rfind("https://", 0) != 0) {
      return Error("error following redirect (redirect to a non-https URL) for url (" +
                   request.url + ")");
    }

    while (true) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
        response.body_error = fail("error decoding response body", GetLastError());
        response.body.clear();
        break;
      }
      if (available == 0) break;
      const size_t offset = response.body.size();
      response.body.resize(offset + available);
      DWORD read = 0;
      if (!WinHttpReadData(handle.get(), response.body.data() + offset, available, &read)) {
        response.body_error = fail("error decoding response body", GetLastError());
        response.body.clear();
        break;
      }
      response.body.resize(offset + read);
    }
    return response;
  }

 private:
  static std::optional<std::string> final_url(HINTERNET handle) {
    DWORD size = 0;
    WinHttpQueryOption(handle, WINHTTP_OPTION_URL, nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring buffer(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryOption(handle, WINHTTP_OPTION_URL, buffer.data(), &size)) return std::nullopt;
    buffer.resize(size / sizeof(wchar_t));
    while (!buffer.empty() && buffer.back() == L'\0') buffer.pop_back();
    return narrow(buffer);
  }
};

}  // namespace

std::shared_ptr<HttpClient> make_winhttp_client() {
  return std::make_shared<WinHttpClient>();
}

}  // namespace velmora::win
