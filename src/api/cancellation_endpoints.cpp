#include "api/cancellation_endpoints.h"

#include <string>

#include "api/call.h"

namespace bm {

Failure deleteReservation(http::HttpAgent& givenAgent, std::string_view target) {
  return api::sendForResult(givenAgent, "DELETE", target, {});
}

Failure deleteHomeReservation(http::HttpAgent& givenAgent, std::string_view reserveID) {
  return deleteReservation(givenAgent, "/api/v1/reservation_home/" + std::string(reserveID));
}

Failure deleteActivityReservation(http::HttpAgent& givenAgent, std::string_view reserveID) {
  return deleteReservation(givenAgent, "/api/v1/reservation_activity/" + std::string(reserveID));
}

}  // namespace bm
