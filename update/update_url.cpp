#include "update/update_url.h"

#include <curl/curl.h>

#include <memory>

namespace velmora {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

Result<UrlHandle> parse(std::string_view url) {
  UrlHandle handle(curl_url());
  if (!handle) return Error("out of memory while parsing a URL");
  const std::string text(url);
  if (text.find('\0') != std::string::npos) return Error("invalid URL: it holds a NUL byte");
  const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0);
  if (code != CURLUE_OK) return Error("invalid URL (" + text + "): " + curl_url_strerror(code));
  return handle;
}

std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<void> check_absolute_url(std::string_view url) {
  TRY(parse(url));
  return ok();
}

Result<std::string> url_scheme(std::string_view url) {
  const UrlHandle handle = TRY(parse(url));
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
    return Error("invalid URL (" + std::string(url) + "): it has no scheme");
  std::string out(scheme);
  curl_free(scheme);
  return out;
}

std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values) {
  const std::string version = percent_encode_version(values.current_version);
  std::string url(endpoint);
  replace_all(url, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(url, "%7B%7Btarget%7D%7D", values.target);
  replace_all(url, "%7B%7Barch%7D%7D", values.arch);
  replace_all(url, "%7B%7Bbundle_type%7D%7D", values.bundle_type);
  replace_all(url, "{{current_version}}", version);
  replace_all(url, "{{target}}", values.target);
  replace_all(url, "{{arch}}", values.arch);
  replace_all(url, "{{bundle_type}}", values.bundle_type);
  return url;
}

}  // namespace velmora
