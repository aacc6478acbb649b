// Scenario 14: a user cancels a home reservation and checks that it is gone and the home offered again.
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

// Runs in a fixed order: find the reservation, cancel it, see that the listing has dropped it,
// then see that a search offers the home. Each later check relies on the cancellation having gone
// through.
ScenarioResult scenario14DeleteHomeReservation(http::HttpAgent& givenAgent, Data data) {
  ScenarioResult result;
  const HomeData& h = data.HomeData;
  givenAgent.setName(data.UserAgent);

  HomeReservations reservations;
  if (auto err = searchReservedHome(givenAgent, h.UserID, reservations)) return failed(result, std::move(err));
  const std::optional<std::string> reserveID = containsReservation(reservations, h.HomeName, h.StartDate);
  // Without an id there is nothing to cancel, so the visit ends before the delete request.
  if (!reserveID) {
    evidence::reservationMissing(givenAgent.visit(), "the reservation to cancel is in the user's listing", reservations,
                                 h.UserID, h.HomeName, h.StartDate);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  if (auto err = deleteHomeReservation(givenAgent, *reserveID)) return failed(result, std::move(err));

  HomeReservations after;
  if (auto err = searchReservedHome(givenAgent, h.UserID, after)) return failed(result, std::move(err));
  // Compared by home name and start date, not by id as in scenario 23, so any reservation of this
  // user with the same pair counts as still present.
  if (containsReservation(after, h.HomeName, h.StartDate)) {
    evidence::reservationStillListed(givenAgent.visit(), after, h.HomeName, h.StartDate);
    return failed(result, validationFailure(kStillPresentQualifier));
  }

  // The item's end date is empty and its party size 0, so the search carries the start date alone.
  HomeList homes;
  if (auto err = searchHomesWithDate(givenAgent, h.StartDate, h.EndDate, h.NumberOfPeople, homes))
    return failed(result, std::move(err));
  // Fails with the same qualifier as a missing reservation above; the evidence text tells the two
  // cases apart.
  if (!containsHome(homes, h.HomeName)) {
    evidence::homeMissing(givenAgent.visit(), "the home is offered again once the reservation is cancelled", homes,
                          h.HomeName);
    return failed(result, validationFailure(kMissingItemQualifier));
  }

  result.setTrue();
  return result;
}

}  // namespace bm
