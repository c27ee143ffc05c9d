/*
 * Parses an RFC 3339 date-time in one pass from left to right. A Reader holds the text and the
 * position, and each step either consumes characters or returns an error that ends the parse.
 * Fields are range-checked as soon as they are read, which later steps rely on. The result keeps
 * the local time and its offset as written and does not convert to UTC.
 */
#include "update/rfc3339.h"

#include <string>

namespace velmora {
namespace {

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// A cursor over the text. peek and advance do not check for the end, so callers must test at_end
// first. The text is viewed, not copied, and must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return position_ == text_.size(); }
  [[nodiscard]] char peek() const { return text_[position_]; }
  void advance() { ++position_; }

  // Exactly `count` decimal digits naming `what`.
  Result<int> digits(int count, std::string_view what) {
    // Signs and blanks are refused like other non-digits. The callers ask for at most 4 digits, so
    // the value cannot overflow an int.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return Error("premature end of input while reading the " + std::string(what));
      if (peek() < '0' || peek() > '9')
        return Error("invalid character in the " + std::string(what) + " at offset " +
                     std::to_string(position_));
      value = value * 10 + (peek() - '0');
      advance();
    }
    return value;
  }

  Result<void> separator(char expected, std::string_view context) {
    if (at_end()) return Error("premature end of input: expected " + std::string(context));
    if (peek() != expected)
      return Error("invalid character at offset " + std::to_string(position_) + ": expected " +
                   std::string(context));
    advance();
    return ok();
  }

  [[nodiscard]] size_t position() const { return position_; }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// Both bounds are included.
Result<void> in_range(int value, int low, int high, std::string_view what) {
  if (value < low || value > high) return Error("the " + std::string(what) + " is out of range");
  return ok();
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
  if (text.empty()) return Error("the input is empty");
  Reader reader(text);
  DateTime out;

  out.year = TRY(reader.digits(4, "year"));
  TRY_VOID(reader.separator('-', "'-' before the month"));
  out.month = TRY(reader.digits(2, "month"));
  TRY_VOID(in_range(out.month, 1, 12, "month"));
  TRY_VOID(reader.separator('-', "'-' before the day"));
  out.day = TRY(reader.digits(2, "day"));
  // The month has to be validated before this line, because days_in_month uses it as an index.
  // 2024-02-29 passes and 2023-02-29 is refused.
  TRY_VOID(in_range(out.day, 1, days_in_month(out.year, out.month), "day"));

  // A date alone is not a date-time: the time of day is required.
  if (reader.at_end()) return Error("premature end of input: a time of day must follow the date");
  if (reader.peek() != 'T' && reader.peek() != 't')
    return Error("invalid character at offset " + std::to_string(reader.position()) +
                 ": expected 'T' between the date and the time of day");
  reader.advance();

  out.hour = TRY(reader.digits(2, "hour"));
  TRY_VOID(in_range(out.hour, 0, 23, "hour"));
  TRY_VOID(reader.separator(':', "':' before the minute"));
  out.minute = TRY(reader.digits(2, "minute"));
  TRY_VOID(in_range(out.minute, 0, 59, "minute"));
  TRY_VOID(reader.separator(':', "':' before the second"));
  out.second = TRY(reader.digits(2, "second"));
  // 60 allows for a leap second and is accepted at any hour and minute, not only at 23:59.
  TRY_VOID(in_range(out.second, 0, 60, "second"));

  // The fraction is optional, but once there is a point at least one digit must follow.
  if (!reader.at_end() && reader.peek() == '.') {
    reader.advance();
    int count = 0;
    while (!reader.at_end() && reader.peek() >= '0' && reader.peek() <= '9') {
      // Digits past nanoseconds are read but cannot change the value.
      if (count < 9)
        out.nanosecond = out.nanosecond * 10 + static_cast<uint32_t>(reader.peek() - '0');
      ++count;
      reader.advance();
    }
    if (count == 0) return Error("the fraction of a second has no digits");
    // Scales a short fraction up to nanoseconds: ".5" leaves 5 after one digit, and eight
    // multiplications make it 500000000. With nine or more digits the loop does not run. The
    // largest value, 999999999, fits in 32 bits.
    for (int i = count; i < 9; ++i) out.nanosecond *= 10;
  }

  if (reader.at_end()) return Error("premature end of input: the offset from UTC is missing");
  const char sign = reader.peek();
  if (sign == 'Z' || sign == 'z') {
    // The offset keeps its default of 0.
    reader.advance();
  } else if (sign == '+' || sign == '-') {
    reader.advance();
    const int hours = TRY(reader.digits(2, "offset hour"));
    TRY_VOID(in_range(hours, 0, 23, "offset hour"));
    TRY_VOID(reader.separator(':', "':' in the offset"));
    const int minutes = TRY(reader.digits(2, "offset minute"));
    TRY_VOID(in_range(minutes, 0, 59, "offset minute"));
    // The sign applies to hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210. As the
    // other fields are not shifted by it, the same instant written with two offsets gives two
    // unequal DateTime values.
    out.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
  } else {
    return Error("invalid character at offset " + std::to_string(reader.position()) +
                 ": expected the offset from UTC ('Z', '+' or '-')");
  }

  // The whole input must be used up, so even a trailing blank is an error.
  if (!reader.at_end())
    return Error("trailing input at offset " + std::to_string(reader.position()));
  return out;
}

}  // namespace velmora
