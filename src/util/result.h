#pragma once
// Failures are values: a kind and a text, absent on success.
#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace bm {

// What went wrong, for counting; the text says it to people. The first eleven are the failure catalogue's
// entries in its order (failure/catalogue.cpp checks that order at compile time).
enum class FailureKind {
  Init,
  Request,  // also a request that could not be built (bad URL, refused target, bad header)
  Response,
  Body,  // also a body that could not be content-decoded
  Bot,
  Decode,  // also the JSON decoder's own texts
  Validation,
  Marshal,  // also the JSON encoder's own texts
  Cast,     // also the number conversions' own texts
  Result,
  AdditionalData,
  // No catalogue message:
  TimeOut,    // the deadline passed; the text is passed on unchanged
  Transport,  // the exchange with the target failed: connection, I/O, malformed HTTP
  Status,     // "HTTP Status Error (...)"
  Check,      // one of our own checks failed: catalogue files, CSV records
  Panic,      // a fault caught where a task or an upload ends; stays last
};

inline constexpr std::size_t kFailureKinds = static_cast<std::size_t>(FailureKind::Panic) + 1;

// Names for reports and test messages; a catalogue kind's name is its catalogue key.
inline constexpr std::array<std::string_view, kFailureKinds> kFailureKindNames{
    "init", "request", "response", "body", "bot", "decode", "validation", "marshal",
    "cast", "result", "additional_data", "time_out", "transport", "status", "check", "panic"};
static_assert(
    [] {
      for (std::string_view name : kFailureKindNames)
        if (name.empty()) return false;
      return true;
    }(),
    "every failure kind has a name");

constexpr std::string_view kindName(FailureKind kind) { return kFailureKindNames[static_cast<std::size_t>(kind)]; }

struct Fail {
  FailureKind kind;
  std::string text;

  friend bool operator==(const Fail&, const Fail&) = default;
};

// A failure, or std::nullopt for success. Reads like an optional text: `*failure` is the text.
class [[nodiscard]] Failure {
 public:
  Failure() = default;
  Failure(std::nullopt_t) {}
  Failure(Fail fail) : kind_(fail.kind), text_(std::move(fail.text)) {}

  bool has_value() const { return kind_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // These need a failure.
  const std::string& operator*() const { return text_; }
  const std::string* operator->() const { return &text_; }
  FailureKind kind() const { return *kind_; }
  Fail fail() const& { return Fail{*kind_, text_}; }
  Fail fail() && { return Fail{*kind_, std::move(text_)}; }

  std::string value_or(std::string_view otherwise) const { return kind_ ? text_ : std::string(otherwise); }
  void reset() {
    kind_.reset();
    text_.clear();
  }

  friend bool operator==(const Failure& a, std::nullopt_t) { return !a; }
  friend bool operator==(const Failure& a, const Fail& b) { return a.kind_ == b.kind && a.text_ == b.text; }
  friend bool operator==(const Failure&, const Failure&) = default;

 private:
  // Not an optional<Fail>: GCC 12 warns of an uninitialized payload whenever an empty one is moved.
  std::optional<FailureKind> kind_;
  std::string text_;  // empty while kind_ is
};

inline std::ostream& operator<<(std::ostream& os, const Fail& f) { return os << kindName(f.kind) << ": " << f.text; }
inline std::ostream& operator<<(std::ostream& os, const Failure& f) {
  return f ? os << kindName(f.kind()) << ": " << *f : os << "no failure";
}

// A value or a failure.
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

  // These need a failure.
  const std::string& failure() const { return std::get<1>(v_).text; }
  FailureKind kind() const { return std::get<1>(v_).kind; }
  const Fail& fail() const& { return std::get<1>(v_); }
  Fail fail() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Fail> v_;
};

}  // namespace bm
