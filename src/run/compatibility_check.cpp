/*
 * Runs a fixed list of titled steps, one after another, against the target through a single agent
 * and a single visit record. Each step is a closure that returns a failure or nothing, and the
 * closures hand data on through locals they capture by reference: a search picks the home or
 * activity that later steps query, reserve and cancel. The order is therefore part of the logic,
 * and a step moved ahead of its source would work on default values. The first failure is logged,
 * given to the recorder if there is one, and raised as fatal.
 */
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
#include "report/recording/recorder.h"
#include "score/benchmark_result.h"
#include "trace/routes.h"
#include "util/dates.h"

namespace bm {
namespace {

using trace::Operation;

// The one user id behind the check's reservations, listings and failure exhibit; the listing steps
// find the reservations only because the same id made them.
constexpr std::string_view kUser = "1";

// Does not return, so the step loop needs no exit of its own after calling it.
[[noreturn]] void reportFailure(const RunTools& tools, report::VisitRecord& check, const Failure& err) {
  consoleLog(*err);
  const std::string fatal = "Compatibility Check Error; " + *err;
  // The recorder has to be told before the fatal error is raised, since nothing after that call
  // runs. The kind of the original failure is kept and only its text gains the prefix.
  if (report::Recorder* r = tools.recorder()) r->checkFailed(check, Fail{err.kind(), fatal});
  raiseFatalError(fatal);
}

// The answer lacks what the step needs: the "response" text alone. The words go to the run report's exhibit.
Failure lacking(trace::Visit& check, std::string_view what, std::string_view expected, std::string found) {
  // The details stay with the visit record; the failure returned below does not carry them, so
  // this call must come first.
  check.checkFailed(std::string(what), std::string(expected), std::move(found));
  return catalogueFailure(FailureKind::Response);
}

// A step's title: its endpoint's, and what sets this step apart from the endpoint's other steps.
std::string titleOf(Operation op, std::string_view variant = {}) {
  // Two steps on one route differ only by the variant, such as " : with date" and " : with style"
  // for the home search.
  return std::string(trace::routeOf(op).checkTitle) + std::string(variant);
}

// Puts the count the answer claims beside the number of entries it really held, so a mismatch
// shows: a Count of 3 with an empty list reads "count 3 and 0 listed".
template <class List>
std::string countAndItems(const List& list, std::size_t items) {
  return "count " + std::to_string(list.Count) + " and " + std::to_string(items) + " listed";
}

}  // namespace

void compatibilityCheck(const RunTools& tools, const std::string& baseURL) {
  consoleLog("Start checking compatibitility...");  // the misspelling is the required text
  auto created = http::HttpAgent::create(tools.transport, baseURL);
  // No visit record exists yet, so this failure is raised directly and not through reportFailure.
  if (!created) raiseFatalError(created.failure());
  http::HttpAgent& ccAgent = *created.value();
  ccAgent.setName(std::string(userAgentList[0]));
  ccAgent.setTimeLimit(compatibilityCheckTimeout);

  Data checked;  // who the check acts as, for the exhibit of a failure
  // Read back from the agent, so the name must be set before this line.
  checked.UserAgent = ccAgent.name();
  checked.HomeData.UserID = std::string(kUser);
  // The record is given the address of checked, which is declared first and so outlives it. The
  // level is -1 because the check belongs to no load level.
  report::VisitRecord check(tools.recorder(), -1, report::VisitRecord::kCompatibilityCheck, &checked);
  ccAgent.setVisit(&check);
  // Binds the visit record so that the steps pass only the texts. It hides the function of the
  // same name, hence the qualified call inside.
  auto lacking = [&](std::string_view what, std::string_view expected, std::string found) {
    return bm::lacking(check, what, expected, std::move(found));
  };

  // Results that outlive a single step. They are declared ahead of the step list because its
  // closures hold references to them.
  Home ccHome;
  Activity ccActivity;
  HomeReservations homeReservations;
  ActivityReservations activityReservations;

  // Building the list sends nothing; the requests, and the reads of the shared locals, happen when
  // the loop calls each closure.
  const std::vector<std::pair<std::string, std::function<Failure()>>> steps{
      {titleOf(Operation::SearchHomes, " : with date"),
       [&]() -> Failure {
         HomeList list;
         // Uses the same two dates as the reservation step below, so the home picked comes from a
         // search for that very stay.
         if (auto err = searchHomesWithDate(ccAgent, localDate(), localDate(1), 2, list)) return err;
         // A count that promises homes while the list holds none gives nothing to go on with.
         if (list.Count == 0 || list.Homes.empty())
           return lacking("the search by date finds homes", "at least one home", countAndItems(list, list.Homes.size()));
         // The list ends with this step, so the first home is kept for the steps that need its
         // style, id, location, photo or name.
         ccHome = list.Homes.front();
         return std::nullopt;
       }},
      {titleOf(Operation::SearchHomes, " : with style"),
       [&]() -> Failure {
         HomeList list;
         if (auto err = searchHomesWithStyle(ccAgent, ccHome.Style, 2, list)) return err;
         // The count alone decides here, because no later step takes an entry from this list: a
         // Count of 3 with nothing listed passes, while the search by date would fail on it.
         if (list.Count == 0)
           return lacking("the search by style finds homes", "a count above 0", countAndItems(list, list.Homes.size()));
         return std::nullopt;
       }},
      {titleOf(Operation::HomeCalendar),
       [&]() -> Failure {
         Calendar calendar;
         if (auto err = getHomeCalendar(ccAgent, ccHome.ID, calendar)) return err;
         if (calendar.Items.empty())
           return lacking("the home's calendar lists dates", "at least one date", "no date");
         return std::nullopt;
       }},
      {titleOf(Operation::SearchHomes, " : with location and date"),
       [&]() -> Failure {
         HomeList list;
         if (auto err = searchHomesWithLocationAndDate(ccAgent, ccHome.Location, localDate(), localDate(1), 2, list))
           return err;
         if (list.Count == 0)
           return lacking("the search by location and date finds homes", "a count above 0",
                          countAndItems(list, list.Homes.size()));
         return std::nullopt;
       }},
      {titleOf(Operation::ReserveHome),
       [&]() -> Failure {
         // The call's own verdict is the step's result; the listing step that follows looks for
         // the effect.
         return reserveHome(ccAgent, ReservingHome{std::string(ccHome.ID), std::string(kUser), localDate(), localDate(1), 1});
       }},
      {titleOf(Operation::UserHomeReservations),
       [&]() -> Failure {
         if (auto err = searchReservedHome(ccAgent, kUser, homeReservations)) return err;
         // Stopping on an empty listing is also what lets the cancel step call front() without a
         // test of its own.
         if (homeReservations.Reservations.empty())
           return lacking("the user's listing holds the reservation just made",
                          "a reservation of home \"" + std::string(ccHome.Name) + "\" (id " + std::string(ccHome.ID) +
                              ") starting " + localDate() + " for user " + std::string(kUser),
                          "the listing held 0 reservations");
         return std::nullopt;
       }},
      {titleOf(Operation::CancelHome),
       [&]() -> Failure { return deleteHomeReservation(ccAgent, homeReservations.Reservations.front().ReserveID); }},
      {"/api/v1/home/{homeId}/image/{imageId}", [&]() -> Failure { return getHomeImage(ccAgent, ccHome.Photo1); }},
      {titleOf(Operation::SearchActivities, " : with date"),
       [&]() -> Failure {
         ActivityList list;
         if (auto err = searchActivitiesWithDate(ccAgent, localDate(), 2, list)) return err;
         // Both tests matter: the count is the claim, and front() below needs a real entry
         // whatever the count says.
         if (list.Count == 0 || list.Activities.empty())
           return lacking("the search by date finds activities", "at least one activity",
                          countAndItems(list, list.Activities.size()));
         // Source of the location, id, name and photo that the remaining activity steps use.
         ccActivity = list.Activities.front();
         return std::nullopt;
       }},
      {titleOf(Operation::SearchActivities, " : with location and date"),
       [&]() -> Failure {
         ActivityList list;
         if (auto err = searchActivitiesWithLocationAndDate(ccAgent, ccActivity.Location, localDate(), 2, list))
           return err;
         if (list.Count == 0)
           return lacking("the search by location and date finds activities", "a count above 0",
                          countAndItems(list, list.Activities.size()));
         return std::nullopt;
       }},
      {titleOf(Operation::ReserveActivity),
       [&]() -> Failure {
         // An activity is booked for a single date, where the home reservation takes a start and
         // an end.
         return reserveActivity(ccAgent, ReservingActivity{std::string(ccActivity.ID), std::string(kUser), localDate(), 1});
       }},
      {titleOf(Operation::UserActivityReservations),
       [&]() -> Failure {
         if (auto err = searchReservedActivity(ccAgent, kUser, activityReservations)) return err;
         if (activityReservations.Reservations.empty())
           return lacking("the user's listing holds the reservation just made",
                          "a reservation of activity \"" + std::string(ccActivity.Name) + "\" (id " +
                              std::string(ccActivity.ID) + ") on " + localDate() + " for user " + std::string(kUser),
                          "the listing held 0 reservations");
         return std::nullopt;
       }},
      {titleOf(Operation::CancelActivity),
       [&]() -> Failure {
         // Relies on the listing step before it, which fails unless at least one reservation was
         // returned.
         return deleteActivityReservation(ccAgent, activityReservations.Reservations.front().ReserveID);
       }},
      {"/api/v1/activity/{activityId}/image/{imageId}",
       [&]() -> Failure { return getActivityImage(ccAgent, ccActivity.Photo1); }},
  };

  // The title is logged before the step runs, so the last title without an "OK" after it names the
  // step that failed.
  for (const auto& [title, step] : steps) {
    consoleLog(title);
    if (auto err = step()) reportFailure(tools, check, err);
    consoleLog("OK");
  }
  consoleLog("Compatibiliry Check Complete!!");  // the misspelling is the required text
}

}  // namespace bm
