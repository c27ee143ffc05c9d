#include "base/semver.h"

#include <algorithm>

namespace velmora {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Names a character in an error text; bytes outside printable ASCII are shown
// by value so that the text stays readable and valid UTF-8.
std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte <= 0x7E) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Reads the text left to right; each method reports the first fault it meets.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  [[nodiscard]] bool at_end() const { return position_ == text_.size(); }
  [[nodiscard]] char peek() const { return text_[position_]; }
  void advance() { ++position_; }

  Result<uint64_t> number(std::string_view what) {
    if (at_end()) return Error("unexpected end of input while parsing the " + std::string(what));
    if (!is_digit(peek()))
      return Error("unexpected character " + describe(peek()) + " while parsing the " +
                   std::string(what));
    const size_t start = position_;
    uint64_t value = 0;
    bool overflow = false;
    while (!at_end() && is_digit(peek())) {
      const uint64_t digit = static_cast<uint64_t>(peek() - '0');
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
      advance();
    }
    if (position_ - start > 1 && text_[start] == '0')
      return Error("invalid leading zero in the " + std::string(what));
    if (overflow) return Error("the " + std::string(what) + " is too large");
    return value;
  }

  Result<void> dot_after(std::string_view what) {
    if (at_end()) return Error("unexpected end of input after the " + std::string(what));
    if (peek() != '.')
      return Error("unexpected character " + describe(peek()) + " after the " + std::string(what));
    advance();
    return ok();
  }

  // Dot-separated identifiers up to the end or to `stop` ('+' ends the
  // pre-release; nothing ends the build metadata early).
  Result<std::vector<std::string>> identifiers(std::string_view what, char stop,
                                               bool numeric_without_leading_zero) {
    std::vector<std::string> out;
    while (true) {
      const size_t start = position_;
      while (!at_end() && is_identifier_char(peek())) advance();
      const std::string_view identifier = text_.substr(start, position_ - start);
      if (identifier.empty()) {
        if (at_end() || peek() == '.' || (stop != '\0' && peek() == stop))
          return Error("empty identifier in the " + std::string(what));
        return Error("unexpected character " + describe(peek()) + " in the " + std::string(what));
      }
      if (numeric_without_leading_zero && identifier.size() > 1 && identifier[0] == '0' &&
          all_digits(identifier))
        return Error("invalid leading zero in the " + std::string(what) + " identifier \"" +
                     std::string(identifier) + "\"");
      out.emplace_back(identifier);
      if (at_end() || (stop != '\0' && peek() == stop)) return out;
      if (peek() != '.')
        return Error("unexpected character " + describe(peek()) + " in the " + std::string(what));
      advance();
    }
  }

 private:
  std::string_view text_;
  size_t position_ = 0;
};

// Numeric identifiers compare as numbers, others as ASCII text, and a numeric
// one is lower than an alphanumeric one; a shorter list that is a prefix of a
// longer one is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const bool a_numeric = all_digits(a[i]);
    const bool b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Compare as numbers of any length: without leading zeros, the longer
      // digit string is the larger number.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x.compare(y); c != 0) return c <=> 0;
      // Build metadata may write one number two ways ("01", "1"); the text
      // decides so that only identical versions compare equal.
      if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
    } else if (a_numeric != b_numeric) {
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.empty()) return Error("empty string, expected a semantic version");
  Scanner scanner(text);
  SemanticVersion version;
  version.major = TRY(scanner.number("major version number"));
  TRY_VOID(scanner.dot_after("major version number"));
  version.minor = TRY(scanner.number("minor version number"));
  TRY_VOID(scanner.dot_after("minor version number"));
  version.patch = TRY(scanner.number("patch version number"));
  if (scanner.at_end()) return version;
  if (scanner.peek() == '-') {
    scanner.advance();
    version.pre_release = TRY(scanner.identifiers("pre-release", '+', true));
    if (scanner.at_end()) return version;
  }
  if (scanner.peek() != '+')
    return Error("unexpected character " + describe(scanner.peek()) +
                 " after the patch version number");
  scanner.advance();
  version.build = TRY(scanner.identifiers("build metadata", '\0', false));
  return version;
}

std::string SemanticVersion::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto join = [&out](char lead, const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += parts[i];
    }
  };
  join('-', pre_release);
  join('+', build);
  return out;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release sorts below the release it precedes.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

}  // namespace velmora
