#pragma once
// Decoding of the target's JSON answers straight into the records. One JSON value is read from the start of
// the body and anything after it is ignored. Keys match exactly or else ASCII case-insensitively; unknown
// keys are skipped; a missing key or null leaves the field as it was (null empties a list). A value of the
// wrong JSON type, invalid JSON or an empty body fails with a text saying what and where. Invalid UTF-8
// inside strings is kept, each bad byte as U+FFFD.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "models/records.h"
#include "util/result.h"

namespace bm {

// Nesting deeper than this fails. The full decoder recurses once per level (about 70 bytes of stack, twice
// that under the sanitizers) and a visit decodes on a fiber's 256 KB stack: this stays far inside it, while
// the target's answers nest 4 levels at most.
inline constexpr std::size_t kMaxJsonDepth = 500;

// A body to decode. Given shared, a decoded list keeps it and its texts view it; given as a view, a list
// keeps a copy.
struct JsonBody {
  JsonBody(std::string_view text) : text(text) {}
  JsonBody(const std::string& text) : text(text) {}
  JsonBody(const char* text) : text(text) {}
  JsonBody(std::shared_ptr<const std::string> body)
      : text(body ? std::string_view(*body) : std::string_view()), shared(std::move(body)) {}
  std::string_view text;
  std::shared_ptr<const std::string> shared;
};

// Each resets `out` first and returns the failure text or nullopt.
Failure decodeJson(const JsonBody& body, Home& out);
Failure decodeJson(const JsonBody& body, Activity& out);
Failure decodeJson(const JsonBody& body, HomeList& out);
Failure decodeJson(const JsonBody& body, ActivityList& out);
Failure decodeJson(const JsonBody& body, HomeReservations& out);
Failure decodeJson(const JsonBody& body, ActivityReservations& out);
Failure decodeJson(const JsonBody& body, ApiResult& out);
Failure decodeJson(const JsonBody& body, Calendar& out);
Failure decodeJson(const JsonBody& body, ServerInfo& out);
Failure decodeJson(const JsonBody& body, PostDataResult& out);

// The same without the quick path for well-formed answers: what tests and fuzzing hold that path to.
// Defined for each record type above.
template <class T>
Failure decodeJsonFully(const JsonBody& body, T& out);

}  // namespace bm
