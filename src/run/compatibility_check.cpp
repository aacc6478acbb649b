#include "run/compatibility_check.h"

#include <functional>
#include <vector>

#include "api/activity_endpoints.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "models/contains.h"
#include "config/constants.h"
#include "failure/catalogue.h"
#include "log/logs.h"
#include "score/benchmark_result.h"
#include "util/dates.h"

namespace bm {
namespace {

constexpr std::string_view kUser = "1";

[[noreturn]] void reportFailure(const std::string& err) {
  consoleLog(err);
  raiseFatalError("Compatibility Check Error; " + err);
}

// The answer lacks what the step needs: the "response" text alone.
Failure lacking() { return catalogueFailure(FailureKind::Response); }

}  // namespace

void compatibilityCheck(const std::string& baseURL) {
  consoleLog("Start checking compatibitility...");  // the misspelling is the required text
  auto created = http::HttpAgent::create(baseURL);
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& ccAgent = *created.value();
  ccAgent.setName(std::string(userAgentList[0]));
  ccAgent.setTimeLimit(compatibilityCheckTimeout);

  Home ccHome;
  Activity ccActivity;
  HomeReservations homeReservations;
  ActivityReservations activityReservations;

  const std::vector<std::pair<std::string_view, std::function<Failure()>>> steps{
      {"/homes : with date",
       [&]() -> Failure {
         HomeList list;
         if (auto err = searchHomesWithDate(ccAgent, localDate(), localDate(1), 2, list)) return err;
         // A count that promises homes while the list holds none gives nothing to go on with.
         if (list.Count == 0 || list.Homes.empty()) return lacking();
         ccHome = list.Homes.front();
         return std::nullopt;
       }},
      {"/homes : with style",
       [&]() -> Failure {
         HomeList list;
         if (auto err = searchHomesWithStyle(ccAgent, ccHome.Style, 2, list)) return err;
         return list.Count == 0 ? lacking() : std::nullopt;
       }},
      {"/home/{homeID}/calendar",
       [&]() -> Failure {
         Calendar calendar;
         if (auto err = getHomeCalendar(ccAgent, ccHome.ID, calendar)) return err;
         return calendar.Items.empty() ? lacking() : std::nullopt;
       }},
      {"/homes : with location and date",
       [&]() -> Failure {
         HomeList list;
         if (auto err = searchHomesWithLocationAndDate(ccAgent, ccHome.Location, localDate(), localDate(1), 2, list))
           return err;
         return list.Count == 0 ? lacking() : std::nullopt;
       }},
      {"/reservation_home",
       [&]() -> Failure {
         return reserveHome(ccAgent, ReservingHome{std::string(ccHome.ID), std::string(kUser), localDate(), localDate(1), 1});
       }},
      {"/user/{userId}/reservation_home",
       [&]() -> Failure {
         if (auto err = searchReservedHome(ccAgent, kUser, homeReservations)) return err;
         return homeReservations.Reservations.empty() ? lacking() : std::nullopt;
       }},
      {"/reservation_home/{reservationHomeId}",
       [&]() -> Failure { return deleteHomeReservation(ccAgent, homeReservations.Reservations.front().ReserveID); }},
      {"/api/v1/home/{homeId}/image/{imageId}", [&]() -> Failure { return getHomeImage(ccAgent, ccHome.Photo1); }},
      {"/activities : with date",
       [&]() -> Failure {
         ActivityList list;
         if (auto err = searchActivitiesWithDate(ccAgent, localDate(), 2, list)) return err;
         if (list.Count == 0 || list.Activities.empty()) return lacking();
         ccActivity = list.Activities.front();
         return std::nullopt;
       }},
      {"/activities : with location and date",
       [&]() -> Failure {
         ActivityList list;
         if (auto err = searchActivitiesWithLocationAndDate(ccAgent, ccActivity.Location, localDate(), 2, list))
           return err;
         return list.Count == 0 ? lacking() : std::nullopt;
       }},
      {"/reservation_activity",
       [&]() -> Failure {
         return reserveActivity(ccAgent, ReservingActivity{std::string(ccActivity.ID), std::string(kUser), localDate(), 1});
       }},
      {"/user/{userId}/reservation_activity",
       [&]() -> Failure {
         if (auto err = searchReservedActivity(ccAgent, kUser, activityReservations)) return err;
         return activityReservations.Reservations.empty() ? lacking() : std::nullopt;
       }},
      {"/reservation_activity/{reservationActivityId}",
       [&]() -> Failure {
         return deleteActivityReservation(ccAgent, activityReservations.Reservations.front().ReserveID);
       }},
      {"/api/v1/activity/{activityId}/image/{imageId}",
       [&]() -> Failure { return getActivityImage(ccAgent, ccActivity.Photo1); }},
  };

  for (const auto& [title, step] : steps) {
    consoleLog(title);
    if (auto err = step()) reportFailure(*err);
    consoleLog("OK");
  }
  consoleLog("Compatibiliry Check Complete!!");  // the misspelling is the required text
}

}  // namespace bm
