/*
 * Maps a request URL to an asset by trying four keys in order and answering with the first one the
 * table holds. The candidate path is worked out once, and the media type follows the key that
 * matched, not the URL.
 */
#include "web/local_request.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace velmora {

std::string local_request_candidate(std::string_view request_url) {
  if (const size_t cut = request_url.find_first_of("?#"); cut != std::string_view::npos) {
    request_url = request_url.substr(0, cut);
  }
  std::string_view path;
  if (const size_t authority = request_url.find("://"); authority != std::string_view::npos) {
    const size_t slash = request_url.find('/', authority + 3);
    if (slash != std::string_view::npos) path = request_url.substr(slash);
  } else if (const size_t colon = request_url.find(':'); colon != std::string_view::npos) {
    path = request_url.substr(colon + 1);
  }
  if (text::ends_with(path, "/")) path.remove_suffix(1);
  // Decoding comes after the cut, so an encoded "%3F" stays in the name instead of starting a
  // query.
  std::string decoded = text::percent_decode_lossy(path);
  if (decoded.empty()) return "index.html";
  return decoded.front() == '/' ? decoded.substr(1) : decoded;
}

std::string media_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (text::ends_with(key, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

Result<LocalResponse> serve_local_request(const Configuration& config, std::string_view request_url,
                                          std::string_view origin) {
  const std::string candidate = local_request_candidate(request_url);
  const std::array<std::string, 4> keys{
      "/" + candidate,
      "/" + candidate + ".html",
      "/" + candidate + "/index.html",
      "/index.html",
  };
  // "docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html"; that last match
  // still answers 200.
  for (const auto& key : keys) {
    if (auto body = config.asset(key)) {
      return LocalResponse{200, key, media_type_for(key), std::string(origin), std::move(*body)};
    }
  }
  return Error("asset not found: " + candidate);
}

}  // namespace velmora
