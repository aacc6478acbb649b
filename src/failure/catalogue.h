#pragma once
// The failure catalogue: eleven fixed messages, one per catalogue kind, and the ways failure texts are
// composed from them. Every composed failure carries its kind.
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace bm {

struct CatalogueEntry {
  FailureKind kind;
  std::string_view message;
};

// The entries in kind order: entry i is kind i.
std::span<const CatalogueEntry> failureCatalogue();

constexpr bool hasCatalogueMessage(FailureKind kind) { return kind <= FailureKind::AdditionalData; }

// A kind that has a catalogue message, checked where it is written: a composition can never miss.
class CatalogueKind {
 public:
  consteval CatalogueKind(FailureKind kind) : kind_(kind) {
    if (!hasCatalogueMessage(kind)) throw "this kind has no catalogue message";
  }
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

std::string_view errorLog(CatalogueKind kind);

// the message alone
Fail catalogueFailure(CatalogueKind kind);
// message + ":" + detail
Fail colonFailure(CatalogueKind kind, std::string_view detail);
// message + " ; " + detail (initialization)
Fail spacedFailure(CatalogueKind kind, std::string_view detail);
// A time-out passes unchanged; any other failure becomes message + ":" + its text.
Fail colonFailureOrTimeOut(CatalogueKind kind, Fail cause);

inline constexpr std::string_view kMissingItemQualifier =
    "( API の返答に想定した宿が含まれていませんでした )";
inline constexpr std::string_view kStillPresentQualifier =
    "( API の返答に予約済みの宿が含まれていました )";
// the "validation" message directly followed by a qualifier
Fail validationFailure(std::string_view qualifier);

// "HTTP Status Error (" + status + "):" + target
Fail statusFailure(int status, std::string_view target);

// Every time-out text holds this.
inline constexpr std::string_view timeOutErrorMsg = "context deadline exceeded";
// prefix + timeOutErrorMsg + " (" + stage + ")"
Fail timeOutFailure(std::string_view prefix, std::string_view stage);

inline constexpr std::string_view kPanicFailure = "panic 発生";
Fail panicFailure();

}  // namespace bm
