#pragma once
// Cancelling a reservation. Identifiers go into the path exactly as the target listed them.
#include <string_view>

#include "http/agent.h"
#include "util/result.h"

namespace bm {

// DELETE of `target` with a JSON Content-Type and no body; the answer must say true.
Failure deleteReservation(http::HttpAgent& givenAgent, std::string_view target);
Failure deleteHomeReservation(http::HttpAgent& givenAgent, std::string_view reserveID);
Failure deleteActivityReservation(http::HttpAgent& givenAgent, std::string_view reserveID);

}  // namespace bm
