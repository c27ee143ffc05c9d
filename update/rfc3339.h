#pragma once

// RFC 3339 date-times ("2024-05-01T12:30:00Z", "2024-05-01T09:30:00.5-03:00"):
// a full date, a time of day and an offset are all required.

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace velmora {

struct DateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;  // 60 for a leap second.
  uint32_t nanosecond = 0;
  int offset_minutes = 0;  // East of UTC; "Z" and "-00:00" are 0.

  bool operator==(const DateTime&) const = default;
};

// The error text is the reason, without the input.
[[nodiscard]] Result<DateTime> parse_rfc3339(std::string_view text);

}  // namespace velmora
