// The RFC 3339 reader of the manifest's publication time. An accepted
// date-time has every field in range, and its canonical text reads back to
// the same value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/rfc3339.h"

using namespace velmora;

namespace {

std::string canonical_text(const DateTime& time) {
  char text[64];
  // The sign is printed apart from the magnitude, because dividing a small negative offset would
  // lose it: -30 gives 0 hours but must print as "-00:30". An offset of -90 ends the text in
  // "-01:30", and zero takes '+'.
  const int offset = std::abs(time.offset_minutes);
  // The fraction is zero-padded to nine digits, so 5 nanoseconds print as ".000000005" and not as
  // half a second. Fields in range give 35 characters, which fit the buffer.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09u%c%02d:%02d", time.year,
                time.month, time.day, time.hour, time.minute, time.second,
                static_cast<unsigned>(time.nanosecond), time.offset_minutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_rfc3339(input);
  if (!parsed) {
    fuzz::require(!parsed.error().message().empty(), "refused date-time without a reason");
    return 0;
  }
  const DateTime& time = *parsed;
  fuzz::require(time.year >= 0 && time.year <= 9999, "year out of range", input);
  fuzz::require(time.month >= 1 && time.month <= 12, "month out of range", input);
  fuzz::require(time.day >= 1 && time.day <= 31, "day out of range", input);
  fuzz::require(time.hour >= 0 && time.hour <= 23, "hour out of range", input);
  fuzz::require(time.minute >= 0 && time.minute <= 59, "minute out of range", input);
  // 60 is let through because RFC 3339 has leap seconds.
  fuzz::require(time.second >= 0 && time.second <= 60, "second out of range", input);
  fuzz::require(time.nanosecond < 1'000'000'000u, "fraction of a second out of range", input);
  // Both bounds are exclusive: the widest offset is 1439 minutes, or 23:59.
  fuzz::require(time.offset_minutes > -24 * 60 && time.offset_minutes < 24 * 60,
                "offset out of range", input);

  // This follows the range checks because the fixed-width layout needs them: a year of 10000 would
  // print five digits.
  const std::string text = canonical_text(time);
  const auto again = parse_rfc3339(text);
  fuzz::require(again.has_value(), "canonical date-time refused", text);
  fuzz::require(*again == time, "canonical date-time reads back to another value", text);
  return 0;
}
