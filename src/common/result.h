// Result<T>: the value of a fallible operation or the CoreError that stopped it.
// Result<void> carries only the error, if any.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "common/core_error.h"
#include "common/require.h"

namespace veltra {

// The variant holds exactly one of the value (index 0) or the error (index 1). The implicit
// constructors let a function return either a T or a CoreError directly.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CoreError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires: ok().
  T& value() & {
    VELTRA_REQUIRE(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    VELTRA_REQUIRE(ok());
    return std::get<0>(state_);
  }
  // This overload moves the value out, so std::move(result).value() or the value() of a temporary
  // avoids a copy; the Result then holds a moved-from value.
  T&& value() && {
    VELTRA_REQUIRE(ok());
    return std::get<0>(std::move(state_));
  }
  // The pointer and dereference accessors all go through value(), so each one checks ok() in debug
  // builds.
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Requires: !ok().
  const CoreError& error() const& {
    VELTRA_REQUIRE(!ok());
    return std::get<1>(state_);
  }
  CoreError&& error() && {
    VELTRA_REQUIRE(!ok());
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, CoreError> state_;
};

// Result<void> is ok exactly when no error is stored, and a default-constructed one means success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CoreError error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Requires: !ok().
  const CoreError& error() const& {
    VELTRA_REQUIRE(!ok());
    return *error_;
  }
  CoreError&& error() && {
    VELTRA_REQUIRE(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<CoreError> error_;
};

}  // namespace veltra
