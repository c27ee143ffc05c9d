/*
 * Cuts a URL into its parts by searching for delimiters, without decoding the text between them.
 * `split` first demands a well-formed scheme, then takes the fragment and the query off the end,
 * and reads the authority last, so a "?" in the fragment or an "@" in the path is not taken for a
 * delimiter. `without_fragment` needs only the stored text.
 */
#include "base/url.h"

namespace velmora {
namespace {

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<Url> Url::split(std::string_view text) {
  Url url;
  url.text = std::string(text);

  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
  }
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // User info is dropped, not stored; the last "@" ends it.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
      authority.remove_prefix(at + 1);
    }
    // A port follows the last colon, unless that colon is inside an IPv6 literal.
    const size_t port_colon = authority.rfind(':');
    // "[::1]:8080" gives host "[::1]" and port "8080"; in "[::1]" the last colon comes before the
    // bracket, so the port stays empty and the host keeps its brackets.
    const size_t bracket = authority.rfind(']');
    if (port_colon != std::string_view::npos &&
        (bracket == std::string_view::npos || port_colon > bracket)) {
      url.port = std::string(authority.substr(port_colon + 1));
      authority = authority.substr(0, port_colon);
    }
    url.host = std::string(authority);
  }
  url.path = std::string(rest);
  return url;
}

std::string Url::without_fragment() const {
  const size_t hash = text.find('#');
  return hash == std::string::npos ? text : text.substr(0, hash);
}

}  // namespace velmora
