#pragma once
// Decoding of the target's JSON answers straight into the records. One JSON value is read from the start of
// the body and anything after it is ignored. Keys match exactly or else ASCII case-insensitively; unknown
// keys are skipped; a missing key or null leaves the field as it was (null empties a list). A value of the
// wrong JSON type, invalid JSON or an empty body fails with a text saying what and where. Invalid UTF-8
// inside strings is kept, each bad byte as U+FFFD.
#include <string_view>

#include "models/records.h"
#include "util/result.h"

namespace bm {

// Nesting deeper than this fails.
inline constexpr std::size_t kMaxJsonDepth = 10000;

// Each resets `out` first and returns the failure text or nullopt.
Failure decodeJson(std::string_view body, Home& out);
Failure decodeJson(std::string_view body, Activity& out);
Failure decodeJson(std::string_view body, HomeList& out);
Failure decodeJson(std::string_view body, ActivityList& out);
Failure decodeJson(std::string_view body, HomeReservations& out);
Failure decodeJson(std::string_view body, ActivityReservations& out);
Failure decodeJson(std::string_view body, ApiResult& out);
Failure decodeJson(std::string_view body, Calendar& out);
Failure decodeJson(std::string_view body, ServerInfo& out);
Failure decodeJson(std::string_view body, PostDataResult& out);

}  // namespace bm
