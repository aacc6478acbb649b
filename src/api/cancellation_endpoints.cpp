/*
 * Sends cancellations through api::sendForResult with an empty body.
 */
#include "api/cancellation_endpoints.h"

#include <string>

#include "api/call.h"

namespace bm {

using trace::Operation;

// An unnamed operation has no method of its own to fall back on, so DELETE is given here; the
// other two leave the method to their operation's route.
Failure deleteReservation(http::HttpAgent& givenAgent, std::string_view target) {
  return api::sendForResult(givenAgent, Operation::Unnamed, target, {}, "DELETE");
}

Failure deleteHomeReservation(http::HttpAgent& givenAgent, std::string_view reserveID) {
  return api::sendForResult(givenAgent, Operation::CancelHome, trace::pathOf(Operation::CancelHome, reserveID), {});
}

Failure deleteActivityReservation(http::HttpAgent& givenAgent, std::string_view reserveID) {
  return api::sendForResult(givenAgent, Operation::CancelActivity,
                            trace::pathOf(Operation::CancelActivity, reserveID), {});
}

}  // namespace bm
