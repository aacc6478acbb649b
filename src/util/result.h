#pragma once
// Failures are values: a text, absent on success.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace bm {

// A failure text; std::nullopt means success.
using Failure = std::optional<std::string>;

struct Fail {
  std::string text;
};

// A value or a failure text.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Fail failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& failure() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Fail> v_;
};

}  // namespace bm
