#include "api/activity_endpoints.h"

#include <string>

#include "api/call.h"
#include "api/query.h"
#include "models/json_encode.h"

namespace bm {

namespace {
constexpr std::string_view kActivitiesPath = "/api/v1/activities";
constexpr std::string_view kReservationPath = "/api/v1/reservation_activity";
}  // namespace

Failure searchActivities(http::HttpAgent& givenAgent, std::string_view location, std::string_view date,
                         int64_t numberOfPeople, ActivityList& activityList) {
  const std::string people = std::to_string(numberOfPeople);
  QueryPairs pairs;
  if (!location.empty()) pairs.emplace_back("location", location);
  if (!date.empty()) pairs.emplace_back("date", date);
  pairs.emplace_back("number_of_people", people);
  return api::getRecord(givenAgent, withQuery(kActivitiesPath, std::move(pairs)), kActivitiesPath, activityList);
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
  probe::nextIsPhoto();
  return api::getBytes(givenAgent, target);
}

Failure reserveActivity(http::HttpAgent& givenAgent, const ReservingActivity& reservingActivity) {
  auto body = encodeJson(reservingActivity);
  if (!body) return colonFailure(FailureKind::Marshal, body.failure());
  return api::sendForResult(givenAgent, "POST", kReservationPath, std::move(body.value()));
}

Failure searchReservedActivity(http::HttpAgent& givenAgent, std::string_view userID,
                               ActivityReservations& activityReservations) {
  const std::string target = "/api/v1/user/" + std::string(userID) + "/reservation_activity";
  return api::getRecord(givenAgent, target, target, activityReservations);
}

}  // namespace bm
