#include "api/home_endpoints.h"

#include <string>

#include "api/call.h"
#include "api/query.h"
#include "models/json_encode.h"

namespace bm {

namespace {
constexpr std::string_view kHomesPath = "/api/v1/homes";
constexpr std::string_view kReservationPath = "/api/v1/reservation_home";
}  // namespace

Failure searchHomes(http::HttpAgent& givenAgent, std::string_view location, std::string_view style,
                    std::string_view startDate, std::string_view endDate, int64_t numberOfPeople,
                    HomeList& homeList) {
  const std::string people = std::to_string(numberOfPeople);
  QueryPairs pairs;
  if (!location.empty()) pairs.emplace_back("location", location);
  if (!style.empty()) pairs.emplace_back("style", style);
  if (!startDate.empty()) pairs.emplace_back("start_date", startDate);
  if (!endDate.empty()) pairs.emplace_back("end_date", endDate);
  if (numberOfPeople != 0) pairs.emplace_back("number_of_people", people);
  return api::getRecord(givenAgent, withQuery(kHomesPath, std::move(pairs)), kHomesPath, homeList);
}

Failure searchHomesWithDate(http::HttpAgent& givenAgent, std::string_view startDate, std::string_view endDate,
                            int64_t numberOfPeople, HomeList& homeList) {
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
  probe::nextIsPhoto();
  return api::getBytes(givenAgent, target);
}

Failure reserveHome(http::HttpAgent& givenAgent, const ReservingHome& reservingHome) {
  auto body = encodeJson(reservingHome);
  if (!body) return colonFailure(FailureKind::Marshal, body.failure());
  return api::sendForResult(givenAgent, "POST", kReservationPath, std::move(body.value()));
}

Failure searchReservedHome(http::HttpAgent& givenAgent, std::string_view userID, HomeReservations& homeReservations) {
  // User ids are plain digits; they go into the path as they are.
  const std::string target = "/api/v1/user/" + std::string(userID) + "/reservation_home";
  return api::getRecord(givenAgent, target, target, homeReservations);
}

}  // namespace bm
