#pragma once

// A value or the error that prevented it. The error carries the text a user
// may see, so every layer passes it up unchanged.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  [[nodiscard]] const std::string& message() const { return message_; }

  // Prefixes keep the original text intact, so a user sees the whole chain.
  [[nodiscard]] Error prefixed(std::string_view prefix) const {
    return Error(std::string(prefix) + message_);
  }

 private:
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool has_value() const { return storage_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(storage_); }
  const T& value() const& { return std::get<0>(storage_); }
  T&& value() && { return std::get<0>(std::move(storage_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  [[nodiscard]] const Error& error() const& { return std::get<1>(storage_); }
  // By value: a reference into a temporary result would dangle in
  // `auto&& e = f().error();`.
  [[nodiscard]] Error error() && { return std::get<1>(std::move(storage_)); }

 private:
  std::variant<T, Error> storage_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  [[nodiscard]] bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }

  [[nodiscard]] const Error& error() const& { return error_; }
  [[nodiscard]] Error error() && { return std::move(error_); }

 private:
  Error error_{std::string()};
  bool failed_ = false;
};

inline Result<void> ok() {
  return {};
}

}  // namespace velmora

// Evaluates a Result-returning expression; on error returns the error from the
// enclosing function, otherwise yields the value (GNU statement expression, as
// supported by both g++ and clang).
#define TRY(expression)                                                                  \
  ({                                                                                     \
    auto _velmora_try_result = (expression);                                             \
    if (!_velmora_try_result.has_value()) return std::move(_velmora_try_result).error(); \
    std::move(_velmora_try_result).value();                                              \
  })

// The same for Result<void>, which has no value to yield.
#define TRY_VOID(expression)                                                             \
  do {                                                                                   \
    auto _velmora_try_result = (expression);                                             \
    if (!_velmora_try_result.has_value()) return std::move(_velmora_try_result).error(); \
  } while (false)
