/*
 * Turns activity searches, photo fetches, reservations and reservation lists into calls on the
 * shared api procedures. The narrower searches all go through searchActivities, passing an empty
 * string for a criterion they lack; it builds the query and hands over to getRecord. A reservation
 * is encoded first and then goes out through sendForResult.
 */
#include "api/activity_endpoints.h"

#include <string>

#include "api/call.h"
#include "api/query.h"
#include "models/json_encode.h"

namespace bm {

using trace::Operation;

Failure searchActivities(http::HttpAgent& givenAgent, std::string_view location, std::string_view date,
                         int64_t numberOfPeople, ActivityList& activityList) {
  // Held in a local so that the text outlives the pairs built from it.
  const std::string people = std::to_string(numberOfPeople);
  QueryPairs pairs;
  if (!location.empty()) pairs.emplace_back("location", location);
  if (!date.empty()) pairs.emplace_back("date", date);
  // Added without a test for 0, unlike in searchHomes, where 0 means no criterion.
  pairs.emplace_back("number_of_people", people);
  const std::string_view path = trace::routeOf(Operation::SearchActivities).route;
  // The query goes only into the target; a status failure names the bare path, so its text does
  // not vary with the criteria.
  return api::getRecord(givenAgent, Operation::SearchActivities, withQuery(path, std::move(pairs)), path,
                        activityList);
}

Failure searchActivitiesWithDate(http::HttpAgent& givenAgent, std::string_view date, int64_t numberOfPeople,
                                 ActivityList& activityList) {
  return searchActivities(givenAgent, "", date, numberOfPeople, activityList);
}

Failure searchActivitiesWithLocation(http::HttpAgent& givenAgent, std::string_view location, int64_t numberOfPeople,
                                     ActivityList& activityList) {
  return searchActivities(givenAgent, location, "", numberOfPeople, activityList);
}

Failure searchActivitiesWithLocationAndDate(http::HttpAgent& givenAgent, std::string_view location,
                                            std::string_view date, int64_t numberOfPeople,
                                            ActivityList& activityList) {
  return searchActivities(givenAgent, location, date, numberOfPeople, activityList);
}

Failure getActivityImage(http::HttpAgent& givenAgent, std::string_view target) {
  return api::getBytes(givenAgent, Operation::Photo, target);
}

Failure reserveActivity(http::HttpAgent& givenAgent, const ReservingActivity& reservingActivity) {
  auto body = encodeJson(reservingActivity);
  // Nothing has been sent at this point, so the failure returns directly and not through
  // api::ended.
  if (!body) return colonFailure(FailureKind::Marshal, body.failure());
  return api::sendForResult(givenAgent, Operation::ReserveActivity,
                            trace::routeOf(Operation::ReserveActivity).route, std::move(body.value()));
}

Failure searchReservedActivity(http::HttpAgent& givenAgent, std::string_view userID,
                               ActivityReservations& activityReservations) {
  // One string serves as both the target and the name in a status failure, as there is no query to
  // leave out.
  const std::string target = trace::pathOf(Operation::UserActivityReservations, userID);
  return api::getRecord(givenAgent, Operation::UserActivityReservations, target, target, activityReservations);
}

}  // namespace bm
