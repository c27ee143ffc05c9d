// The URL splitting the navigation decisions rest on. Every text with a
// scheme splits, and nothing else does; the parts are pieces of the text
// that put back together give the text again (the user information before
// the host being the one piece the split drops); splitting is stable; and
// the text without its fragment splits into the same parts, fragment aside.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "fuzz/fuzz_support.h"

using namespace velmora;

namespace {

bool is_scheme(std::string_view text) {
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return false;
  }
  return true;
}

bool same_parts(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path &&
         a.query == b.query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Url> url = Url::split(text);
  const size_t colon = text.find(':');
  const bool has_scheme = colon != std::string_view::npos && is_scheme(text.substr(0, colon));
  fuzz::require(url.has_value() == has_scheme,
                url ? "a text without a scheme splits" : "a text with a scheme does not split",
                text);
  if (!url) return 0;

  fuzz::require(url->text == text, "the URL's text is not the text split", text);
  fuzz::require(url->scheme == text.substr(0, colon), "the scheme is not the text's", text);
  fuzz::require(url->path.find_first_of("?#") == std::string::npos,
                "the path holds a query or a fragment", text);
  fuzz::require(!url->query || url->query->find('#') == std::string::npos,
                "the query holds a fragment", text);
  fuzz::require(url->host.find_first_of("/?#@") == std::string::npos, "the host holds a delimiter",
                text);
  fuzz::require(url->port.find_first_of("/?#@") == std::string::npos, "the port holds a delimiter",
                text);

  // Put back together from the end: path, query and fragment close the text.
  std::string tail = url->path;
  if (url->query) tail += "?" + *url->query;
  if (url->fragment) tail += "#" + *url->fragment;
  fuzz::require(text.ends_with(tail), "path, query and fragment do not close the text", text);
  const std::string_view between = text.substr(colon + 1, text.size() - (colon + 1) - tail.size());
  if (between.starts_with("//")) {
    // The authority: user information up to an "@", the host, then the port.
    std::string_view authority = between.substr(2);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    const bool rebuilt =
        authority == url->host || (authority.size() == url->host.size() + 1 + url->port.size() &&
                                   authority == url->host + ":" + url->port);
    fuzz::require(rebuilt, "host and port do not rebuild the authority", text);
    fuzz::require(url->path.empty() || url->path.front() == '/',
                  "a path after an authority does not start with '/'", text);
  } else {
    fuzz::require(url->host.empty() && url->port.empty(), "a host without an authority", text);
    fuzz::require(between.empty(), "text is lost between the scheme and the path", text);
  }

  const std::optional<Url> again = Url::split(url->text);
  fuzz::require(again && same_parts(*again, *url) && again->fragment == url->fragment,
                "splitting is not stable", text);
  const std::string bare = url->without_fragment();
  const std::optional<Url> unfragmented = Url::split(bare);
  fuzz::require(unfragmented && same_parts(*unfragmented, *url) && !unfragmented->fragment,
                "the text without its fragment splits differently", text);
  fuzz::require(bare.size() + (url->fragment ? url->fragment->size() + 1 : 0) == text.size(),
                "dropping the fragment drops more than the fragment", text);
  return 0;
}
