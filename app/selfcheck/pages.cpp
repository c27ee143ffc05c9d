/*
 * Builds the pages and scripts that make a document describe itself in its title, and parses those
 * titles back into values. The top page's load handler writes space-separated key=value fields,
 * which parse_page_report reads; probe_script writes an address, which parse_probe reads. Writer
 * and reader share no format definition beyond the prefixes, so a key or prefix changed on one
 * side must be changed on the other.
 */
#include "app/selfcheck/pages.h"

#include <charconv>
#include <cstdio>
#include <map>

#include "base/url.h"

namespace velmora::selfcheck {
namespace {

// The top page's script spells this text out again, trailing space included. If the two differ,
// parse_page_report takes no title for a report.
constexpr std::string_view kReportPrefix = "velmora-selfcheck-report ";
constexpr std::string_view kProbePrefix = "velmora-selfcheck-probe ";

// The program's document script leaves __VELMORA_IA__ in every document it
// acts in.
constexpr std::string_view kTopPageTemplate = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>velmora-ia self-check</title></head>
<body style="background:#0a0a0a;color:#eee;font-family:sans-serif">
<p>velmora-ia self-check, page @SERIAL@</p>
<iframe src="/frame.html" width="320" height="80"></iframe>
<script>
addEventListener("load", function () {
  var frame = document.querySelector("iframe").contentWindow;
  var loaded = false;
  try {
    loaded = frame.location.pathname === "/frame.html" && frame.document.readyState === "complete";
  } catch (e) {}
  function flag(value) { return value ? "1" : "0"; }
  document.title = "velmora-selfcheck-report serial=@SERIAL@" +
    " frame-loaded=" + flag(loaded) +
    " marker-top=" + flag(window.__velmoraSelfCheckActed === true) +
    " marker-frame-ran=" + flag(loaded && frame.__velmoraSelfCheckRan === true) +
    " marker-frame-acted=" + flag(loaded && frame.__velmoraSelfCheckActed === true) +
    " program-top=" + flag(typeof window.__VELMORA_IA__ === "object") +
    " program-frame=" + flag(loaded && typeof frame.__VELMORA_IA__ === "object") +
    " dpr=" + window.devicePixelRatio;
});
</script></body></html>
)";

constexpr std::string_view kFramePage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>frame</title></head>
<body style="background:#222;color:#eee">frame</body></html>
)";

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, since an empty text matches everywhere and the loop
// would not end.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

LocalResponse html(std::string_view body) {
  LocalResponse response;
  response.status = 200;
  response.asset_key = "/selfcheck";
  response.content_type = "text/html; charset=utf-8";
  response.allow_origin = "*";
  response.body.assign(body.begin(), body.end());
  return response;
}

// Splits at spaces, then at the first '=': "serial=3 dpr=1.5" gives serial → 3 and dpr → 1.5. A
// word without '=' is skipped, and of a repeated key the first value stays.
std::map<std::string, std::string, std::less<>> fields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> found;
  while (!text.empty()) {
    // The last field has no space after it; the npos that find answers is cut to the end of the
    // text.
    const size_t end = std::min(text.find(' '), text.size());
    const std::string_view field = text.substr(0, end);
    const size_t equals = field.find('=');
    if (equals != std::string_view::npos) {
      found.emplace(std::string(field.substr(0, equals)), std::string(field.substr(equals + 1)));
    }
    // Skips the space too, but after the last field end + 1 would lie past the text, which
    // remove_prefix does not allow.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return found;
}

}  // namespace

// The first flag is set before the top-document guard and the second after it. In a frame only the
// first appears, so "marker-frame-ran=1 marker-frame-acted=0" means that the script reached the
// frame and the guard stopped it there.
std::string marker_script() {
  return "(function () {\n"
         "  window.__velmoraSelfCheckRan = true;\n"
         "  if (window.top !== window) return;\n"
         "  window.__velmoraSelfCheckActed = true;\n"
         "})();\n";
}

Result<LocalResponse> serve_page(std::string_view request_url, int serial) {
  const std::optional<Url> url = Url::split(request_url);
  if (!url) return Error("not a URL: " + std::string(request_url));
  // Only the path is compared, so a query on the frame's address still gets the frame. The serial
  // plays no part in that answer.
  if (url->path == kFramePath) return html(kFramePage);
  return html(replace_all(std::string(kTopPageTemplate), "@SERIAL@", std::to_string(serial)));
}

// The serial and the ratio are required, and a title without a readable value for either gives
// none. A missing flag, or one with a value other than "1", just reads as false.
std::optional<PageReport> parse_page_report(std::string_view title) {
  if (!title.starts_with(kReportPrefix)) return std::nullopt;
  const auto found = fields(title.substr(kReportPrefix.size()));
  const auto flag = [&](std::string_view key) {
    const auto at = found.find(key);
    return at != found.end() && at->second == "1";
  };
  PageReport report;
  const auto serial = found.find("serial");
  const auto ratio = found.find("dpr");
  if (serial == found.end() || ratio == found.end()) return std::nullopt;
  const std::string& serial_text = serial->second;
  if (std::from_chars(serial_text.data(), serial_text.data() + serial_text.size(), report.serial)
          .ec != std::errc()) {
    return std::nullopt;
  }
  if (std::sscanf(ratio->second.c_str(), "%lf", &report.device_pixel_ratio) != 1) {
    return std::nullopt;
  }
  report.frame_loaded = flag("frame-loaded");
  report.marker_in_top = flag("marker-top");
  report.marker_ran_in_frame = flag("marker-frame-ran");
  report.marker_acted_in_frame = flag("marker-frame-acted");
  report.program_script_in_top = flag("program-top");
  report.program_script_in_frame = flag("program-frame");
  return report;
}

// Only the prefix and the probe are quoted here; location.href stays an expression that the page
// evaluates when the script runs. The space after the probe marks its end, so a title written for
// probe "ab" is not taken for probe "a".
std::string probe_script(std::string_view probe) {
  return "document.title = " + js_string(std::string(kProbePrefix) + std::string(probe) + " ") +
         " + location.href;";
}

std::optional<std::string> parse_probe(std::string_view title, std::string_view probe) {
  const std::string prefix = std::string(kProbePrefix) + std::string(probe) + " ";
  if (!title.starts_with(prefix)) return std::nullopt;
  return std::string(title.substr(prefix.size()));
}

std::string js_string(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      literal += escaped;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

}  // namespace velmora::selfcheck
