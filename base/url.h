#pragma once

// Splits a URL as the web engine serialises it (WHATWG URL Standard: scheme in
// lower case, host in lower case for special schemes, path percent-encoded)
// into its parts. It does not normalise: the engine already did.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct Url {
  std::string text;                  // The whole URL as given.
  std::string scheme;                // Without ":".
  std::string host;                  // Empty when the URL has no authority; no port, no user info.
  std::string port;                  // Empty when none is given.
  std::string path;                  // As serialised, percent-encoded.
  std::optional<std::string> query;  // Without "?".
  std::optional<std::string> fragment;  // Without "#".

  // Returns none when the text has no scheme.
  [[nodiscard]] static std::optional<Url> split(std::string_view text);

  // The URL text without its fragment and without the "#".
  [[nodiscard]] std::string without_fragment() const;
};

}  // namespace velmora
