/*
 * Turns home searches, photo fetches, reservations and reservation lists into calls on the shared
 * api procedures. The narrower searches fill the criteria they lack with empty strings and go
 * through searchHomes, which drops those from the query and calls getRecord. Reserving encodes the
 * record and sends it through sendForResult, where the target's answer must confirm it.
 */
#include "api/home_endpoints.h"

#include <string>

#include "api/call.h"
#include "api/query.h"
#include "models/json_encode.h"

namespace bm {

using trace::Operation;

Failure searchHomes(http::HttpAgent& givenAgent, std::string_view location, std::string_view style,
                    std::string_view startDate, std::string_view endDate, int64_t numberOfPeople,
                    HomeList& homeList) {
  // Made even for 0 people, when it goes unused; as a local it outlives the pairs that refer to
  // it.
  const std::string people = std::to_string(numberOfPeople);
  QueryPairs pairs;
  if (!location.empty()) pairs.emplace_back("location", location);
  if (!style.empty()) pairs.emplace_back("style", style);
  if (!startDate.empty()) pairs.emplace_back("start_date", startDate);
  if (!endDate.empty()) pairs.emplace_back("end_date", endDate);
  // Only 0 means no criterion; a negative number would be sent as it is.
  if (numberOfPeople != 0) pairs.emplace_back("number_of_people", people);
  const std::string_view path = trace::routeOf(Operation::SearchHomes).route;
  // The target carries the query, while the bare path is what a status failure names. The text
  // from withQuery lives until getRecord returns, so a view of it stays valid for the whole
  // exchange.
  return api::getRecord(givenAgent, Operation::SearchHomes, withQuery(path, std::move(pairs)), path, homeList);
}

Failure searchHomesWithDate(http::HttpAgent& givenAgent, std::string_view startDate, std::string_view endDate,
                            int64_t numberOfPeople, HomeList& homeList) {
  // Location and style are the two empty strings; their order matters, as the compiler cannot tell
  // one text argument from another.
  return searchHomes(givenAgent, "", "", startDate, endDate, numberOfPeople, homeList);
}

Failure searchHomesWithLocation(http::HttpAgent& givenAgent, std::string_view location, int64_t numberOfPeople,
                                HomeList& homeList) {
  return searchHomes(givenAgent, location, "", "", "", numberOfPeople, homeList);
}

Failure searchHomesWithLocationAndDate(http::HttpAgent& givenAgent, std::string_view location,
                                       std::string_view startDate, std::string_view endDate, int64_t numberOfPeople,
                                       HomeList& homeList) {
  return searchHomes(givenAgent, location, "", startDate, endDate, numberOfPeople, homeList);
}

Failure searchHomesWithStyle(http::HttpAgent& givenAgent, std::string_view style, int64_t numberOfPeople,
                             HomeList& homeList) {
  return searchHomes(givenAgent, "", style, "", "", numberOfPeople, homeList);
}

Failure getHomeImage(http::HttpAgent& givenAgent, std::string_view target) {
  return api::getBytes(givenAgent, Operation::Photo, target);
}

Failure reserveHome(http::HttpAgent& givenAgent, const ReservingHome& reservingHome) {
  auto body = encodeJson(reservingHome);
  // A record that cannot be encoded ends here as a Marshal failure, before the agent is used.
  if (!body) return colonFailure(FailureKind::Marshal, body.failure());
  return api::sendForResult(givenAgent, Operation::ReserveHome, trace::routeOf(Operation::ReserveHome).route,
                            std::move(body.value()));
}

Failure searchReservedHome(http::HttpAgent& givenAgent, std::string_view userID, HomeReservations& homeReservations) {
  // User ids are plain digits; they go into the path as they are.
  const std::string target = trace::pathOf(Operation::UserHomeReservations, userID);
  // The path doubles as the status failure's name, so that failure includes the user id.
  return api::getRecord(givenAgent, Operation::UserHomeReservations, target, target, homeReservations);
}

}  // namespace bm
