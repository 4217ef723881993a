#pragma once
// One way to fail: a fallible call returns its value or one message string.

#include <string>
#include <utility>
#include <variant>

namespace lumora {

// What went wrong, for the few callers that react to a failure rather than
// pass its message on.
enum class ErrorKind { Other, AlreadyExists, Unique };

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Other;
};

inline Error fail(std::string message, ErrorKind kind = ErrorKind::Other) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind error_kind() const { return std::get<1>(v_).kind; }
  const Error& error_value() const { return std::get<1>(v_); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorKind error_kind() const { return error_.kind; }
  const Error& error_value() const { return error_; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace lumora

// Propagates a failed Result out of the enclosing function.
#define LU_TRY(expr)                                             \
  do {                                                           \
    auto&& lu_try_r_ = (expr);                                   \
    if (!lu_try_r_.ok()) return lumora::Error(lu_try_r_.error_value()); \
  } while (0)

// `LU_ASSIGN_OR_RETURN(auto x, f());` declares x from f()'s value, or returns
// f()'s error from the enclosing function.
#define LU_CONCAT_INNER_(a, b) a##b
#define LU_CONCAT_(a, b) LU_CONCAT_INNER_(a, b)
#define LU_ASSIGN_OR_RETURN(lhs, expr) LU_ASSIGN_OR_RETURN_(LU_CONCAT_(lu_assign_r_, __LINE__), lhs, expr)
#define LU_ASSIGN_OR_RETURN_(tmp, lhs, expr)      \
  auto tmp = (expr);                              \
  if (!tmp.ok()) return std::move(tmp).take_error(); \
  lhs = std::move(tmp).value()
