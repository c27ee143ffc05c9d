/*
 * Parses, prints and orders semantic versions. parse cuts the text into core, pre-release and
 * build before it validates the pieces with parse_number and parse_identifiers. Identifiers are
 * stored as strings, so numeric ones have no size limit, and compare_identifiers works out their
 * numeric order from the digits. compare_versions goes through the parts from most to least
 * significant and stops at the first difference.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace velmora {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty string is not a number, although all_of alone would say yes.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return Error("empty string, expected a semver version");
  if (!all_digits(part)) return Error("unexpected character in " + std::string(what) + " version number");
  // A lone "0" is valid; "01" is not.
  if (part.size() > 1 && part[0] == '0')
    return Error("invalid leading zero in " + std::string(what) + " version number");
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits get this far, so the conversion can fail only by overflow, for example on
  // 18446744073709551616.
  if (ec != std::errc() || end != part.data() + part.size())
    return Error("value of " + std::string(what) + " version number exceeds u64::MAX");
  return value;
}

// Splits at the dots and checks each piece. Empty text gives one empty piece and so an error,
// which is how "1.0.0-" and "1.0.0+" are refused.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool is_pre_release) {
  std::vector<std::string> identifiers;
  const std::string_view what = is_pre_release ? "pre-release" : "build metadata";
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (identifier.empty()) return Error("empty identifier segment in " + std::string(what));
    if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char))
      return Error("unexpected character in " + std::string(what) + " identifier");
    // The rule applies only to wholly numeric pre-release identifiers: "01" is refused there,
    // while "01a" is accepted, and so is "01" in build metadata.
    if (is_pre_release && identifier.size() > 1 && identifier[0] == '0' && all_digits(identifier))
      return Error("invalid leading zero in pre-release identifier");
    identifiers.emplace_back(identifier);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const bool a_numeric = all_digits(a[i]);
    const bool b_numeric = all_digits(b[i]);
    if (a_numeric && b_numeric) {
      // Compare as numbers without overflow: longer (no leading zeros) is larger.
      std::string_view x = a[i], y = b[i];
      while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
      while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
      // The length decides first, so 9 sorts below 10, where a plain text comparison would put it
      // above. Digit strings of equal length sort as text just as they do as numbers.
      if (x.size() != y.size()) return x.size() <=> y.size();
      if (auto c = x.compare(y); c != 0) return c <=> 0;
    } else if (a_numeric != b_numeric) {
      // A numeric identifier sorts below one with letters or hyphens, so "1" comes before "alpha".
      return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]); c != 0) {
      return c <=> 0;
    }
  }
  // When the shared identifiers are equal the shorter list is the smaller one: "alpha" sorts below
  // "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.empty()) return Error("empty string, expected a semver version");
  SemanticVersion version;
  std::string_view core = text;
  std::string_view pre_release;
  std::string_view build;
  bool has_pre_release = false;
  bool has_build = false;
  // The build part must be cut off before the search for '-', because it may contain hyphens
  // itself. "1.2.3-rc.1+b-5" first gives build "b-5", then pre-release "rc.1" and core "1.2.3". In
  // "1.2.3+b-5" the other order would split inside the build part.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // Only the first hyphen separates; later ones belong to the pre-release, as in "1.0.0-x-y".
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre_release = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre_release = true;
  }
  const size_t first_dot = core.find('.');
  if (first_dot == std::string_view::npos)
    return Error("unexpected end of input while parsing minor version number");
  const size_t second_dot = core.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos)
    return Error("unexpected end of input while parsing patch version number");
  version.major = TRY(parse_number(core.substr(0, first_dot), "major"));
  version.minor = TRY(parse_number(core.substr(first_dot + 1, second_dot - first_dot - 1), "minor"));
  version.patch = TRY(parse_number(core.substr(second_dot + 1), "patch"));
  // The flags tell a bare separator from none at all: "1.0.0-" must reach parse_identifiers and
  // fail, while "1.0.0" must skip it.
  if (has_pre_release) version.pre_release = TRY(parse_identifiers(pre_release, true));
  if (has_build) version.build = TRY(parse_identifiers(build, false));
  return version;
}

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Puts `lead` before the first part and a dot before each later one; an empty list adds nothing.
  // Text that parse accepted is therefore reproduced exactly.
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
  // If only one side had a pre-release, the step above has already decided. Left to this call, the
  // empty list would count as smaller and 1.0.0 would sort below 1.0.0-rc.
  if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  // Build metadata takes part in the order as the last tie-breaker: 1.0.0 sorts below 1.0.0+1, and
  // that below 1.0.0+2. Versions differing only in build are thus not equal here.
  return compare_identifiers(a.build, b.build);
}

}  // namespace velmora
