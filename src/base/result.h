/*
 * Carries a success value or an Error out of a function. Both convert implicitly to Result, so a
 * function can return either directly, and callers check ok() before reading one side.
 * Result<void> has no value to hold and keeps a flag beside its error instead.
 */
#pragma once
// Failures are values: a Result holds either the value or an Error with its display text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace kelvo {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }
  bool operator==(const Error&) const = default;

 private:
  std::string text_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  // For a Result<bool> this tells whether the call succeeded, not what the bool is; read that with
  // *.
  explicit operator bool() const noexcept { return ok(); }

  // std::get throws std::bad_variant_access when the Result holds an Error, and error() does the
  // same when it holds a value.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const Error& error() const& {
    assert(failed_);
    return error_;
  }

 private:
  // Error has no default constructor, so a success carries an empty text.
  Error error_{std::string()};
  bool failed_ = false;
};

inline Result<void> success() { return {}; }

}  // namespace kelvo
