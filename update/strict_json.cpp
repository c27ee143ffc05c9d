/*
 * Parses JSON through the library's event interface, because its ordinary parser keeps one copy of
 * a repeated member without complaint. StrictBuilder puts each value into the innermost open
 * container and keeps a stack of the containers still open. key() looks for a duplicate and
 * remembers the name for the value that follows. A handler that returns false stops the parse, and
 * parse_strict_json then takes the reason from the builder.
 */
#include "update/strict_json.h"

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace velmora {
namespace {

using nlohmann::json;

// Builds the document from the parser's events and stops at the first
// duplicate member.
class StrictBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return add(json(nullptr)); }
  bool boolean(bool value) { return add(json(value)); }
  bool number_integer(number_integer_t value) { return add(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add(json(value)); }
  bool string(string_t& value) { return add(json(std::move(value))); }
  bool binary(binary_t& value) { return add(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Each value is stored before the next key arrives, so looking in the open object is enough to
  // find a duplicate, including one whose first value was null.
  bool key(string_t& name) {
    if (stack_.back().value->contains(name)) {
      std::string where;
      // Starts at 1 because the root has no name. For {"a":[{"b":{"x":1,"x":2}}]} the names are
      // "", "a", "", "b"; the array item is skipped and the path reads "a.b". The array test keeps
      // a member whose real name is empty from being skipped too.
      for (size_t i = 1; i < stack_.size(); ++i) {
        if (stack_[i].name.empty() && stack_[i - 1].value->is_array()) continue;
        where += where.empty() ? "" : ".";
        where += stack_[i].name;
      }
      error_ = "duplicate member `" + name + "`" + (where.empty() ? "" : " in `" + where + "`");
      return false;
    }
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // The library prefixes its texts with an internal error id; the user
    // needs only the description with its line and column.
    std::string message = error.what();
    if (text::starts_with(message, "[json.exception.")) {
      if (const size_t end = message.find("] "); end != std::string::npos)
        message.erase(0, end + 2);
    }
    error_ = std::move(message);
    return false;
  }

  [[nodiscard]] const std::optional<std::string>& error() const { return error_; }
  [[nodiscard]] json take_root() { return std::move(root_); }

 private:
  struct Open {
    json* value;
    std::string name;  // The member that holds it; empty for the root and array items.
  };

  // Returns the stored value's address, which open() puts on the stack. A growing array may move
  // its earlier items, but those are closed and off the stack by then, so the stacked pointers
  // stay valid.
  json* place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  bool add(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    // Copied, not moved: place() still needs pending_key_ to store the container, and keys inside
    // the container will overwrite it later.
    std::string name = !stack_.empty() && stack_.back().value->is_object() ? pending_key_ : "";
    json* placed = place(std::move(container));
    stack_.push_back(Open{placed, std::move(name)});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  json root_;
  std::vector<Open> stack_;
  std::string pending_key_;
  std::optional<std::string> error_;
};

}  // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text) {
  StrictBuilder builder;
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
  // The builder's own text comes first as it names the cause; the general message covers a failure
  // that recorded none.
  if (builder.error()) return Error(*builder.error());
  if (!parsed) return Error("the document is not valid JSON");
  return builder.take_root();
}

}  // namespace velmora
