// Scenarios 21, 22 and 23: reserving activities found by date or by location and date, and cancelling one.
#include <functional>

#include "api/activity_endpoints.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "models/contains.h"
#include "failure/catalogue.h"
#include "scenario/registry.h"
#include "scenario/check_evidence.h"
#include "scenario/steps.h"

namespace bm {
namespace {

using Search = std::function<Failure(http::HttpAgent&, ActivityList&)>;

// Shared by scenarios 21 and 22, which differ only in the search they pass in. A step that fails
// ends the visit at once, so setTrue is reached only after search, photos, reservation and listing
// have all succeeded.
ScenarioResult reserveFoundBy(http::HttpAgent& agent, const Data& data, const Search& search) {
  ScenarioResult result;
  const ActivityData& a = data.ActivityData;
  agent.setName(data.UserAgent);

  // The photo and reservation steps use `found`, a pointer obtained from this list, so the list
  // has to stay alive and unchanged until the reservation is sent.
  ActivityList activities;
  if (auto err = search(agent, activities)) return failed(result, std::move(err));
  const Activity* found = containsActivity(activities, a.ActivityName);
  if (!found) {
    evidence::activityMissing(agent.visit(), activities, a.ActivityName);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  if (auto err = fetchPhotos(agent, *found, getActivityImage)) return failed(result, std::move(err));
  if (auto err = reserveActivity(agent, ReservingActivity{std::string(found->ID), a.UserID, a.Date, a.NumberOfPeople}))
    return failed(result, std::move(err));

  ActivityReservations reservations;
  if (auto err = searchReservedActivity(agent, a.UserID, reservations)) return failed(result, std::move(err));
  // reserveActivity reports only success or failure and hands back no id, so the new reservation
  // is recognised by activity name and date.
  if (!containsReservation(reservations, a.ActivityName, a.Date)) {
    evidence::reservationMissing(agent.visit(), "the reservation made in this visit is in the user's listing",
                                 reservations, a.UserID, a.ActivityName, a.Date);
    return failed(result, validationFailure(kMissingItemQualifier));
  }

  result.setTrue();
  return result;
}

}  // namespace

// The lambda refers to `data`, this call's own copy. That holds because reserveFoundBy runs the
// search before it returns and stores it nowhere.
ScenarioResult scenario21ReserveActivityWithDate(http::HttpAgent& givenAgent, Data data) {
  const ActivityData& a = data.ActivityData;
  return reserveFoundBy(givenAgent, data, [&](http::HttpAgent& agent, ActivityList& out) {
    return searchActivitiesWithDate(agent, a.Date, a.NumberOfPeople, out);
  });
}

ScenarioResult scenario22ReserveActivityWithLocationAndDate(http::HttpAgent& givenAgent, Data data) {
  const ActivityData& a = data.ActivityData;
  return reserveFoundBy(givenAgent, data, [&](http::HttpAgent& agent, ActivityList& out) {
    return searchActivitiesWithLocationAndDate(agent, a.Location, a.Date, a.NumberOfPeople, out);
  });
}

// Lists the user's reservations, cancels one by its id and lists them again. When the first
// listing has no match the visit fails there, before a cancellation is sent.
ScenarioResult scenario23DeleteActivityReservation(http::HttpAgent& givenAgent, Data data) {
  ScenarioResult result;
  const ActivityData& a = data.ActivityData;
  givenAgent.setName(data.UserAgent);

  ActivityReservations reservations;
  if (auto err = searchReservedActivity(givenAgent, a.UserID, reservations)) return failed(result, std::move(err));
  // The id is held in a string of its own, since it is needed three times more: for the
  // cancellation, for the comparison with the second listing and for the evidence.
  const std::optional<std::string> reserveID = containsReservation(reservations, a.ActivityName, a.Date);
  if (!reserveID) {
    evidence::reservationMissing(givenAgent.visit(), "the reservation to cancel is in the user's listing", reservations,
                                 a.UserID, a.ActivityName, a.Date);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  if (auto err = deleteActivityReservation(givenAgent, *reserveID)) return failed(result, std::move(err));

  // The same user may hold several equal reservations of one activity and date; the one cancelled, known
  // by its id, is the one that must be gone.
  ActivityReservations after;
  if (auto err = searchReservedActivity(givenAgent, a.UserID, after)) return failed(result, std::move(err));
  // An entry counts as still present only if id, name and date all match. Say ids 7 and 9 are
  // equal reservations and 7 is cancelled: a listing that holds just 9 passes, one that still
  // holds 7 fails. An empty listing passes too.
  for (const ActivityReservation& r : after.Reservations)
    if (r.ReserveID == std::string_view(*reserveID) && r.ReserveActivity.Name == std::string_view(a.ActivityName) &&
        r.Date == std::string_view(a.Date)) {
      evidence::reservationStillListed(givenAgent.visit(), after, *reserveID, a.ActivityName, a.Date);
      return failed(result, validationFailure(kStillPresentQualifier));
    }

  result.setTrue();
  return result;
}

}  // namespace bm
