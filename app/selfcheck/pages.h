#pragma once

// The self-check's own pages on the local origin, in place of the start page:
// a top page with a same-origin frame that tells, through its title, what the
// document script did in each document and the page's devicePixelRatio.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "web/local_request.h"

namespace velmora::selfcheck {

// The frame's path; every other path answers with the top page.
inline constexpr std::string_view kFramePath = "/frame.html";

// A marker that records in each document whether the engine ran the document
// script there, and whether it went past the same top-document guard as the
// program's own script. It comes first, so that nothing in the program's
// script can keep it from running.
[[nodiscard]] std::string marker_script();

// Answers a request to the local origin. Each top page carries `serial`, so
// that each showing of it is told apart by its title.
[[nodiscard]] Result<LocalResponse> serve_page(std::string_view request_url, int serial);

// What a top page saw once it and its frame had loaded.
struct PageReport {
  int serial = 0;
  bool frame_loaded = false;
  bool marker_in_top = false;
  bool marker_ran_in_frame = false;
  bool marker_acted_in_frame = false;
  bool program_script_in_top = false;
  bool program_script_in_frame = false;
  double device_pixel_ratio = 0;
};

// Reads a top page's report from its title; none for any other title.
[[nodiscard]] std::optional<PageReport> parse_page_report(std::string_view title);

// A script that writes `probe` and the page's address into the title, and
// the address read back from such a title.
[[nodiscard]] std::string probe_script(std::string_view probe);
[[nodiscard]] std::optional<std::string> parse_probe(std::string_view title,
                                                     std::string_view probe);

// `text` as a JavaScript string literal.
[[nodiscard]] std::string js_string(std::string_view text);

}  // namespace velmora::selfcheck
