/*
 * Turns window records into JSON text and back. On reading, the whole file goes into a string, and
 * the JSON library sends its contents as events to one reader object, which tracks its place in
 * the text and moves a record into its cache only once that record is complete. A handler that
 * returns false ends the parse, and the partly filled cache is then dropped, so callers get all
 * the records or none. Writing builds the text by hand from the same key table that reading looks
 * names up in.
 */
#include "window_state/window_state_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <limits>
#include <optional>

#include "base/file_open.h"

namespace velmora {
namespace {

using json = nlohmann::json;

// The position of a key here is its field number everywhere below: the cases of `store_field`, the
// values in `append_record` and the order of a record written as an array. Moving or adding a key
// means changing those together.
constexpr std::array<std::string_view, 10> kKeys = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};
constexpr size_t kFieldCount = kKeys.size();

// The match is exact, including case. No match is not an error: `key` then skips the value that
// follows.
std::optional<size_t> field_index(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i)
    if (kKeys[i] == key) return i;
  return std::nullopt;
}

// A JSON value as far as a record field cares.
struct Scalar {
  // `Other` covers null, floats and strings. Neither store function accepts it, so such a value is
  // rejected for a known key but passes inside a skipped one.
  enum class Kind { Negative, NonNegative, Boolean, Other } kind = Kind::Other;
  std::int64_t negative = 0;
  std::uint64_t non_negative = 0;
  bool boolean = false;
};

// Fails without touching `field` when the value does not fit. For example, 3000000000 fits the
// unsigned `width` but not `x`, whose maximum is 2147483647.
template <typename Integer>
bool store_integer(const Scalar& value, Integer& field) {
  using limits = std::numeric_limits<Integer>;
  if (value.kind == Scalar::Kind::NonNegative) {
    if (value.non_negative > static_cast<std::uint64_t>(limits::max())) return false;
    field = static_cast<Integer>(value.non_negative);
    return true;
  }
  if (value.kind == Scalar::Kind::Negative) {
    // For an unsigned field the minimum is 0, so a negative number always fails here; for `x`,
    // -2147483648 is the lowest accepted.
    if (value.negative < static_cast<std::int64_t>(limits::min())) return false;
    field = static_cast<Integer>(value.negative);
    return true;
  }
  return false;
}

// Only true and false are accepted; 0 and 1 arrive as numbers and fail.
bool store_boolean(const Scalar& value, bool& field) {
  if (value.kind != Scalar::Kind::Boolean) return false;
  field = value.boolean;
  return true;
}

// The index is a position in `kKeys`, and the field's own type sets the range that `store_integer`
// checks.
bool store_field(WindowStateRecord& record, size_t index, const Scalar& value) {
  switch (index) {
    case 0:
      return store_integer(value, record.width);
    case 1:
      return store_integer(value, record.height);
    case 2:
      return store_integer(value, record.x);
    case 3:
      return store_integer(value, record.y);
    case 4:
      return store_integer(value, record.prev_x);
    case 5:
      return store_integer(value, record.prev_y);
    case 6:
      return store_boolean(value, record.maximized);
    case 7:
      return store_boolean(value, record.visible);
    case 8:
      return store_boolean(value, record.decorated);
    case 9:
      return store_boolean(value, record.fullscreen);
  }
  return false;
}

// Reads the file as events, so that a repeated key is seen (a document
// model would keep only one of its values) and no value is held longer than
// needed. Every handler returns false to reject the whole text.
class WindowStateReader final : public nlohmann::json_sax<json> {
 public:
  // Empties the reader, so call it once, after a parse that succeeded; before that the cache may
  // hold only some of the records.
  WindowStateCache take() { return std::move(cache_); }

  bool null() override { return scalar({}); }
  bool boolean(bool value) override {
    return scalar({.kind = Scalar::Kind::Boolean, .boolean = value});
  }
  bool number_integer(number_integer_t value) override {
    // The text "-0" arrives here as a signed zero. Treating it as non-negative lets it be stored
    // in unsigned fields too.
    if (value >= 0)
      return scalar(
          {.kind = Scalar::Kind::NonNegative, .non_negative = static_cast<std::uint64_t>(value)});
    return scalar({.kind = Scalar::Kind::Negative, .negative = value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar({.kind = Scalar::Kind::NonNegative, .non_negative = value});
  }
  // A number with a fraction or exponent comes here even when it is whole, so 800.0 is not
  // accepted as a width.
  bool number_float(number_float_t, const string_t&) override { return scalar({}); }
  bool string(string_t&) override { return scalar({}); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    switch (place_) {
      case Place::Outside:
        place_ = Place::Labels;
        return true;
      case Place::RecordValue:
        begin_record(Place::RecordObject);
        return true;
      case Place::SkippedValue:
        ++skip_depth_;
        return true;
      default:
        return false;
    }
  }

  bool key(string_t& name) override {
    // Keys nested inside a skipped value are ignored, even if they match a record key.
    if (place_ == Place::SkippedValue) return true;
    if (place_ == Place::Labels) {
      label_ = name;
      place_ = Place::RecordValue;
      return true;
    }
    if (place_ != Place::RecordObject) return false;
    const std::optional<size_t> index = field_index(name);
    if (!index) {
      place_ = Place::SkippedValue;
      skip_depth_ = 0;
      return true;
    }
    // Catches a repeated key before its value is read. Unknown keys are not tracked and may
    // repeat.
    if (seen_[*index]) return false;
    field_ = *index;
    return true;
  }

  bool end_object() override {
    switch (place_) {
      case Place::SkippedValue:
        return end_skipped_container();
      case Place::RecordObject:
        return end_record();
      case Place::Labels:
        place_ = Place::Done;
        return true;
      default:
        return false;
    }
  }

  bool start_array(std::size_t) override {
    if (place_ == Place::RecordValue) {
      begin_record(Place::RecordArray);
      return true;
    }
    if (place_ == Place::SkippedValue) {
      ++skip_depth_;
      return true;
    }
    return false;
  }

  bool end_array() override {
    if (place_ == Place::SkippedValue) return end_skipped_container();
    if (place_ == Place::RecordArray) return end_record();
    return false;
  }

  // Returning false makes `sax_parse` report malformed text through its result rather than by an
  // exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Place {
    Outside,       // Before the top-level object.
    Labels,        // In the top-level object, between members.
    RecordValue,   // After a label, before its record.
    RecordObject,  // In a record written as an object.
    RecordArray,   // In a record written as an array.
    SkippedValue,  // In the value of a key no record has.
    Done,          // After the top-level object.
  };

  // Clears what the previous record left behind; otherwise its `seen_` flags would make the next
  // record's first value look like a repeat.
  void begin_record(Place form) {
    place_ = form;
    record_ = {};
    seen_ = {};
    field_ = 0;
  }

  bool scalar(const Scalar& value) {
    switch (place_) {
      case Place::SkippedValue:
        // At depth 0 the scalar is itself the skipped value, so the record resumes; deeper down it
        // is just part of a container still being skipped.
        if (skip_depth_ == 0) place_ = Place::RecordObject;
        return true;
      case Place::RecordObject:
      case Place::RecordArray:
        // The range test must come first: after ten array values `field_` is 10, and an eleventh
        // would index past the end of `seen_`.
        if (field_ >= kFieldCount || seen_[field_]) return false;
        if (!store_field(record_, field_, value)) return false;
        seen_[field_] = true;
        // An array's values come in key order; an object names each one.
        if (place_ == Place::RecordArray) ++field_;
        return true;
      default:
        return false;
    }
  }

  // For an unknown key with the value {"a": [1]}, the depth goes 1, 2, then back to 1 and 0, and
  // only at 0 do keys count as record keys again.
  bool end_skipped_container() {
    if (--skip_depth_ == 0) place_ = Place::RecordObject;
    return true;
  }

  // Requires all ten fields, so a short array or an object lacking a key rejects the text. A later
  // record under the same label replaces the earlier one.
  bool end_record() {
    for (const bool seen : seen_)
      if (!seen) return false;
    cache_[label_] = record_;
    place_ = Place::Labels;
    return true;
  }

  Place place_ = Place::Outside;
  WindowStateCache cache_;
  std::string label_;
  WindowStateRecord record_;
  std::array<bool, kFieldCount> seen_{};
  size_t field_ = 0;
  int skip_depth_ = 0;
};

// Invalid UTF-8 in a label is written as the replacement character instead of making `dump` throw;
// such a label reads back changed.
std::string quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_record(std::string& out, const WindowStateRecord& record) {
  // Must stay in `kKeys` order, since the loop below pairs names and values by index alone.
  const std::array<std::string, kFieldCount> values = {std::to_string(record.width),
                                                       std::to_string(record.height),
                                                       std::to_string(record.x),
                                                       std::to_string(record.y),
                                                       std::to_string(record.prev_x),
                                                       std::to_string(record.prev_y),
                                                       record.maximized ? "true" : "false",
                                                       record.visible ? "true" : "false",
                                                       record.decorated ? "true" : "false",
                                                       record.fullscreen ? "true" : "false"};
  out += "{\n";
  for (size_t i = 0; i < kFieldCount; ++i) {
    out += "    \"";
    out += kKeys[i];
    out += "\": ";
    out += values[i];
    out += i + 1 < kFieldCount ? ",\n" : "\n";
  }
  out += "  }";
}

}  // namespace

Result<WindowStateCache> parse_window_state(std::string_view text) {
  // A byte order mark is no JSON whitespace, though the JSON reader would
  // skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("invalid window-state file");
  WindowStateReader reader;
  // Text left over after the top-level object also fails here, because `sax_parse` is strict by
  // default.
  if (!json::sax_parse(text, &reader)) return Error("invalid window-state file");
  return reader.take();
}

std::string serialize_window_state(const WindowStateCache& cache) {
  if (cache.empty()) return "{}";
  std::string out;
  out.reserve(128);
  out += "{\n";
  bool first = true;
  // The map iterates in label order, so equal caches give identical text.
  for (const auto& [label, record] : cache) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    out += quoted(label);
    out += ": ";
    append_record(out, record);
  }
  out += "\n}";
  return out;
}

WindowStateCache read_window_state_file(const std::string& path) {
  std::FILE* file = open_for_reading(path);
  if (!file) return {};
  std::string text;
  char buffer[8192];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, count);
  // `fread` returns 0 both at the end of the file and on an error, so the error flag tells them
  // apart; it has to be read before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return {};
  Result<WindowStateCache> cache = parse_window_state(text);
  // An empty file is not valid JSON, so it ends here as an empty cache as well.
  return cache ? std::move(cache).value() : WindowStateCache{};
}

}  // namespace velmora
