#pragma once

// Names of downloaded files: what a server suggests is turned into a name
// that stays inside the download folder, and into the names tried when that
// one is taken.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The longest name, in bytes, that safe_download_name returns: it leaves
// room for a " (N)" counter and a temporary suffix within the 255 bytes a
// file name may have.
inline constexpr size_t kLongestDownloadName = 200;

// The name to save a download under, made from the server's suggestion (the
// Content-Disposition file name or the URL's last segment). Only the last
// path segment is kept, whether separated by "/" or "\"; invalid UTF-8
// becomes U+FFFD; control and format characters go (see below); leading
// dots and blanks go, so the name is never ".", ".." nor hidden; trailing
// dots and blanks go. Too long a name loses the end of its stem, keeping
// its extension and whole characters. When nothing is left the name is
// "download".
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// Whether the character belongs to Unicode's general category Cf (format):
// invisible characters such as the bidirectional overrides and isolates,
// zero width spaces and joiners, the soft hyphen and the byte order mark.
[[nodiscard]] bool is_format_character(char32_t code);

// Whether the character is a C0 or C1 control or DEL (category Cc).
[[nodiscard]] bool is_control_character(char32_t code);

// The name to try after `attempt` earlier names were taken: the name itself
// first, then "stem (1).ext", "stem (2).ext" and so on. The extension is the
// part from the last dot, or from ".tar." for compressed tar archives.
[[nodiscard]] std::string numbered_download_name(std::string_view name, unsigned attempt);

// The name a download is written under until it is complete: the final
// name, a tag that keeps downloads of the same name apart, and ".part".
[[nodiscard]] std::string partial_download_name(std::string_view name, std::string_view tag);

// A size in bytes as people read it in Portuguese: "900 bytes", "1,5 kB",
// "12,3 MB", "2,0 GB" (decimal units, one decimal place).
[[nodiscard]] std::string readable_size(std::uint64_t bytes);

// The line under a download in progress: "45% — 4,5 MB de 10,0 MB", or only
// "4,5 MB" when the server did not say how much is coming.
[[nodiscard]] std::string download_progress_text(std::uint64_t received, std::uint64_t total);

}  // namespace velmora
