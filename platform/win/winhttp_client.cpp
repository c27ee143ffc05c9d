// HTTPS through WinHTTP: the system's certificate store decides trust and
// the system's proxy settings apply, as for the user's other programs.

#include "platform/win/winhttp_client.h"

#include <windows.h>
// winhttp.h needs windows.h first.
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>

#include "platform/win/wide.h"
#include "platform/win/win_platform.h"

namespace velmora::win {
namespace {

constexpr DWORD kRedirectLimit = 10;
// The most one read asks for, so that a body is checked against its limit
// in steps and never allocated in one piece on the server's word.
constexpr DWORD kReadChunk = 64 * 1024;

// WinHTTP's keep-alive option and its value, as documented for
// WinHttpSetOption; the headers of this tool chain predate them.
constexpr DWORD kOptionTcpKeepalive = 152;
struct TcpKeepalive {
  ULONG on;
  ULONG idle_milliseconds;
  ULONG interval_milliseconds;
};
constexpr ULONG kKeepaliveIdleMilliseconds = 15000;
constexpr ULONG kKeepaliveIntervalMilliseconds = 5000;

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

// Our own words for the codes a user meets most, for systems whose WinHTTP
// carries no message texts (wine among them).
std::string_view fallback_text(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "The connection to the server could not be made";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection to the server was reset or ended";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "The server's response could not be read";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "The redirect could not be followed";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "The server's certificate could not be trusted";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "The operation was cancelled";
    default:
      return {};
  }
}

std::string trimmed_message(const wchar_t* buffer, DWORD length) {
  std::wstring text = length > 0 && buffer ? std::wstring(buffer, length) : std::wstring();
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return narrow(text);
}

std::chrono::milliseconds::rep milliseconds(std::chrono::seconds value) {
  return std::chrono::milliseconds(value).count();
}

// WinHTTP has no low-speed option: the read loop measures its own progress
// over windows of the configured length and gives up on a window that moved
// too little. Each wait inside a window is bounded by the receive timeout.
class ProgressDeadline {
 public:
  explicit ProgressDeadline(const HttpTransferLimits& limits)
      : window_(limits.low_speed_window),
        floor_(uint64_t{limits.low_speed_bytes_per_second} *
               static_cast<uint64_t>(limits.low_speed_window.count())),
        start_(std::chrono::steady_clock::now()) {}

  // False once a whole window has passed with fewer bytes than its floor.
  [[nodiscard]] bool record(uint64_t bytes) {
    received_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < window_) return true;
    if (received_ < floor_) return false;
    start_ = now;
    received_ = 0;
    return true;
  }

 private:
  std::chrono::steady_clock::duration window_;
  uint64_t floor_;
  std::chrono::steady_clock::time_point start_;
  uint64_t received_ = 0;
};

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(HttpTransferLimits limits) : limits_(limits) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    const auto fail = [&](std::string_view what, DWORD code) {
      return Error(std::string(what) + " (" + winhttp_message(code) + ") for url (" + request.url +
                   ")");
    };
    const auto fail_with = [&](std::string_view what, std::string_view detail) {
      return Error(std::string(what) + " (" + std::string(detail) + ") for url (" + request.url +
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
    // The name lookup and the connection share the connect limit; a send or
    // a receive that waits longer than the low-speed window has moved nothing
    // in it, which is below any floor.
    const int connect_ms = static_cast<int>(milliseconds(limits_.connect_timeout));
    const int transfer_ms = static_cast<int>(milliseconds(limits_.low_speed_window));
    if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, transfer_ms, transfer_ms))
      return fail("error sending request", GetLastError());
    // Keep-alive probes exist from Windows 10 2004 on; older systems refuse
    // the option, and the timeouts above still bound every wait.
    TcpKeepalive keepalive{1, kKeepaliveIdleMilliseconds, kKeepaliveIntervalMilliseconds};
    (void)WinHttpSetOption(session.get(), kOptionTcpKeepalive, &keepalive, sizeof(keepalive));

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

    const auto body_failed = [&](Error error) {
      response.body_error = std::move(error);
      response.body.clear();
      response.body.shrink_to_fit();
      return response;
    };
    const std::string too_large =
        "the response body is larger than " + std::to_string(request.body_limit.bytes) + " bytes";
    // A body announced as too large is refused before any of it is read.
    if (const auto announced = content_length(handle.get());
        announced && *announced > request.body_limit.bytes) {
      return body_failed(fail_with("error decoding response body", too_large));
    }

    ProgressDeadline progress(limits_);
    while (true) {
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(handle.get(), &available))
        return body_failed(fail("error decoding response body", GetLastError()));
      if (available == 0) break;
      const uint64_t room = request.body_limit.bytes - response.body.size();
      if (available > room)
        return body_failed(fail_with("error decoding response body", too_large));
      const DWORD wanted = std::min(available, kReadChunk);
      const size_t offset = response.body.size();
      try {
        grow(response.body, wanted, request.body_limit.bytes);
      } catch (const std::bad_alloc&) {
        return body_failed(fail_with("error decoding response body", "out of memory"));
      }
      response.body.resize(offset + wanted);
      DWORD read = 0;
      if (!WinHttpReadData(handle.get(), response.body.data() + offset, wanted, &read))
        return body_failed(fail("error decoding response body", GetLastError()));
      response.body.resize(offset + read);
      if (!progress.record(read)) {
        return body_failed(
            fail_with("error decoding response body",
                      "less than " + std::to_string(limits_.low_speed_bytes_per_second) +
                          " bytes a second arrived in the last " +
                          std::to_string(limits_.low_speed_window.count()) + " seconds"));
      }
    }
    return response;
  }

 private:
  // Capacity grows by doubling, but never past the limit.
  static void grow(std::vector<uint8_t>& body, size_t more, uint64_t limit) {
    const size_t needed = body.size() + more;
    if (needed <= body.capacity()) return;
    const uint64_t doubled = std::max<uint64_t>(needed, uint64_t{body.capacity()} * 2);
    body.reserve(static_cast<size_t>(std::min(doubled, limit)));
  }

  static std::optional<uint64_t> content_length(HINTERNET handle) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    uint64_t value = 0;
    for (const wchar_t* c = text; *c; ++c) {
      if (*c < L'0' || *c > L'9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(*c - L'0');
    }
    return value;
  }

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

  HttpTransferLimits limits_;
};

}  // namespace

std::string winhttp_message(unsigned long code) {
  // WinHTTP's codes are explained by its own module's message table, not
  // the system's; any other code (a socket's, say) is the system's.
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_BASE + 999) return system_message(code);
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = trimmed_message(buffer, length);
  if (buffer) LocalFree(buffer);
  if (!text.empty()) return text;
  if (const std::string_view own = fallback_text(code); !own.empty()) return std::string(own);
  return "WinHTTP error " + std::to_string(code);
}

std::shared_ptr<HttpClient> make_winhttp_client(const HttpTransferLimits& limits) {
  return std::make_shared<WinHttpClient>(limits);
}

std::shared_ptr<HttpClient> make_winhttp_client() {
  return make_winhttp_client(kHttpTransferLimits);
}

}  // namespace velmora::win
