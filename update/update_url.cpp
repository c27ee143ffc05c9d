/*
 * Parses absolute URLs by hand and fills the placeholders of endpoint templates.
 * check_absolute_url and url_scheme both run parse, which tests the whole text but hands back only
 * the scheme; host and port are checked and then dropped. fill_endpoint works on plain text and
 * parses nothing, so its result has not been through these checks.
 */
#include "update/update_url.h"

#include <cctype>

namespace velmora {
namespace {

constexpr std::string_view kMalformed = "Malformed input to a URL function";

// The cast matters where char is signed: std::isalnum is undefined for negative values other than
// EOF.
bool scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Letters, digits and the unreserved, sub-delimiter and percent characters
// that a host name may hold; anything else (white space, controls, bytes
// outside ASCII, "@" left in the host) is refused.
bool host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

struct ParsedUrl {
  std::string scheme;  // Lower case.
};

// An absolute URL with an authority: scheme "://" [user-info "@"] host
// [":" port] and then a path, query or fragment. White space, control
// characters and bytes outside ASCII are refused anywhere, as they would
// have to be percent-encoded.
Result<ParsedUrl> parse(std::string_view url) {
  const std::string text(url);
  auto invalid = [&](std::string_view reason) {
    return Error("invalid URL (" + text + "): " + std::string(reason));
  };
  // Tested first because the other refusals quote the URL in their text.
  if (text.find('\0') != std::string::npos) return Error("invalid URL: it holds a NUL byte");

  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return invalid("Bad scheme");
  for (size_t i = 0; i < colon; ++i)
    if (!scheme_char(text[i])) return invalid("Bad scheme");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return invalid(kMalformed);
  }
  // The colon was found, so colon + 1 is at most the text's size and compare cannot throw; a text
  // that ends there is refused.
  if (text.compare(colon + 1, 2, "//") != 0) return invalid(kMalformed);

  const size_t authority_start = colon + 3;
  const size_t authority_end = text.find_first_of("/?#", authority_start);
  std::string_view authority = std::string_view(text).substr(
      authority_start,
      (authority_end == std::string::npos ? text.size() : authority_end) - authority_start);
  // The last "@" ends the user-info, so "a@b@host" leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // A bracketed address has colons of its own, so the port is looked for only after the "]":
  // "[::1]:443" closes at 4, leaving host "[::1]" and port "443". A close at 1 means empty
  // brackets.
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return invalid("Bad hostname");
    for (const char c : authority.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
        return invalid("Bad hostname");
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return invalid("Bad hostname");
      port = rest.substr(1);
    }
  } else if (const size_t port_colon = authority.find(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
    for (const char c : host)
      if (!host_char(c)) return invalid("Bad hostname");
  } else {
    for (const char c : host)
      if (!host_char(c)) return invalid("Bad hostname");
  }
  ParsedUrl parsed;
  for (size_t i = 0; i < colon; ++i)
    parsed.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  // A local file names no host ("file:///path"); every other scheme needs one.
  if (host.empty() && parsed.scheme != "file") return invalid("No host part in the URL");
  if (!port.empty()) {
    // At most five digits keep the value below 100000, so the sum cannot overflow before the range
    // test.
    if (port.size() > 5) return invalid("Bad port number");
    unsigned value = 0;
    for (const char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return invalid("Bad port number");
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return invalid("Bad port number");
  }

  return parsed;
}

std::string percent_encode_version(std::string_view version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : version) {
    const auto byte = static_cast<unsigned char>(c);
    // "+" is byte 0x2B, whose halves 2 and 11 give "%2B", so "1.2.0+5" becomes "1.2.0%2B5".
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
  // The search resumes after the inserted text, so a value that holds the placeholder itself is
  // not expanded again and the loop ends. `from` must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<void> check_absolute_url(std::string_view url) {
  TRY(parse(url));
  return ok();
}

Result<std::string> url_scheme(std::string_view url) {
  ParsedUrl parsed = TRY(parse(url));
  return std::move(parsed.scheme);
}

std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values) {
  const std::string version = percent_encode_version(values.current_version);
  std::string url(endpoint);
  // Target, architecture and bundle type go in exactly as given, so they must already fit a URL.
  // Text that matches none of these spellings stays as it is.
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
