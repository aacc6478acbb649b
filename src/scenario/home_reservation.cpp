// Scenarios 11, 12 and 13: a user finds a home, looks at its photos, reserves it and checks the target
// took the reservation into account.
#include <functional>

#include "api/activity_endpoints.h"
#include "api/calendar_endpoints.h"
#include "api/cancellation_endpoints.h"
#include "api/home_endpoints.h"
#include "models/contains.h"
#include "failure/catalogue.h"
#include "log/logs.h"
#include "models/json_encode.h"
#include "scenario/registry.h"
#include "scenario/check_evidence.h"
#include "scenario/steps.h"

namespace bm {
namespace {

using Search = std::function<Failure(http::HttpAgent&, HomeList&)>;

// Only the id comes from the target's answer, copied into a string of its own; user, dates and
// party size come from the visit's data.
ReservingHome reservingFor(const Home& found, const HomeData& h) {
  return ReservingHome{std::string(found.ID), h.UserID, h.StartDate, h.EndDate, h.NumberOfPeople};
}

// One line with the count and every home with all its fields.
void logHomeList(const HomeList& list) {
  Result<std::string> line = encodeJson(list);
  // If encoding fails, the failure is logged in place of the list. The scenario's result does not
  // depend on it.
  consoleLog(line ? line.value() : line.failure());
}

// Steps shared by 11 and 12: search, find, photos, reserve, listing, search again, gone.
ScenarioResult reserveFoundBy(http::HttpAgent& agent, const Data& data, const Search& search) {
  ScenarioResult result;
  const HomeData& h = data.HomeData;
  agent.setName(data.UserAgent);

  HomeList homes;
  if (auto err = search(agent, homes)) return failed(result, std::move(err));
  const Home* found = containsHome(homes, h.HomeName);
  // The list goes to the console in any case, while the evidence is written only for a visit that
  // keeps its steps.
  if (!found) {
    logHomeList(homes);
    evidence::homeMissing(agent.visit(), "the home is in the search answer", homes, h.HomeName);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  // Comes before the reservation, so a photo that fails ends the visit with nothing reserved at
  // the target.
  if (auto err = fetchPhotos(agent, *found, getHomeImage)) return failed(result, std::move(err));
  if (auto err = reserveHome(agent, reservingFor(*found, h))) return failed(result, std::move(err));

  HomeReservations reservations;
  if (auto err = searchReservedHome(agent, h.UserID, reservations)) return failed(result, std::move(err));
  // reserveHome returns no id, so the reservation is recognised by home name and start date.
  if (!containsReservation(reservations, h.HomeName, h.StartDate)) {
    evidence::reservationMissing(agent.visit(), "the reservation made in this visit is in the user's listing",
                                 reservations, h.UserID, h.HomeName, h.StartDate);
    return failed(result, validationFailure(kMissingItemQualifier));
  }

  // Runs the same search a second time into a fresh list, so a Search must be callable repeatedly
  // and ask the same question each time. The comparison means something only because the first run
  // did list the home.
  HomeList again;
  if (auto err = search(agent, again)) return failed(result, std::move(err));
  // The test is the reverse of the first one: here finding the home is the failure, because its
  // dates have just been taken.
  if (containsHome(again, h.HomeName)) {
    evidence::homeStillOffered(agent.visit(), again, h.HomeName, h.StartDate, h.EndDate);
    return failed(result, validationFailure(kStillPresentQualifier));
  }

  result.setTrue();
  return result;
}

}  // namespace

// The lambda refers to this call's own copy of `data`; reserveFoundBy calls it twice, both times
// before returning.
ScenarioResult scenario11ReserveHomeWithDate(http::HttpAgent& givenAgent, Data data) {
  const HomeData& h = data.HomeData;
  return reserveFoundBy(givenAgent, data, [&](http::HttpAgent& agent, HomeList& out) {
    return searchHomesWithDate(agent, h.StartDate, h.EndDate, h.NumberOfPeople, out);
  });
}

// Follows the same steps as scenario 11, with the location from the data added to both searches.
ScenarioResult scenario12ReserveHomeWithLocationAndDate(http::HttpAgent& givenAgent, Data data) {
  const HomeData& h = data.HomeData;
  return reserveFoundBy(givenAgent, data, [&](http::HttpAgent& agent, HomeList& out) {
    return searchHomesWithLocationAndDate(agent, h.Location, h.StartDate, h.EndDate, h.NumberOfPeople, out);
  });
}

// The search by style carries no dates, so its answer cannot show whether the home is free. This
// scenario therefore reads the home's calendar before and after the reservation, where 11 and 12
// repeat their search.
ScenarioResult scenario13ReserveHomeWithStyle(http::HttpAgent& givenAgent, Data data) {
  ScenarioResult result;
  const HomeData& h = data.HomeData;
  givenAgent.setName(data.UserAgent);

  HomeList homes;
  if (auto err = searchHomesWithStyle(givenAgent, h.Style, h.NumberOfPeople, homes))
    return failed(result, std::move(err));
  // `found` is used up to the second calendar request, so `homes` must not be refilled or changed
  // before then.
  const Home* found = containsHome(homes, h.HomeName);
  if (!found) {
    logHomeList(homes);
    evidence::homeMissing(givenAgent.visit(), "the home is in the search answer", homes, h.HomeName);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  if (auto err = fetchPhotos(givenAgent, *found, getHomeImage)) return failed(result, std::move(err));

  Calendar before;
  if (auto err = getHomeCalendar(givenAgent, found->ID, before)) return failed(result, std::move(err));
  // The nights have to be free before reserving; otherwise the later check that they are taken
  // would prove nothing. Nights that are not free count as a missing item, and no reservation is
  // sent.
  if (!containsDates(before, h.StartDate, h.EndDate)) {
    logHomeList(homes);
    evidence::nightsNotFree(givenAgent.visit(), before, h.StartDate, h.EndDate);
    return failed(result, validationFailure(kMissingItemQualifier));
  }
  if (auto err = reserveHome(givenAgent, reservingFor(*found, h))) return failed(result, std::move(err));

  HomeReservations reservations;
  if (auto err = searchReservedHome(givenAgent, h.UserID, reservations)) return failed(result, std::move(err));
  if (!containsReservation(reservations, h.HomeName, h.StartDate)) {
    evidence::reservationMissing(givenAgent.visit(), "the reservation made in this visit is in the user's listing",
                                 reservations, h.UserID, h.HomeName, h.StartDate);
    return failed(result, validationFailure(kMissingItemQualifier));
  }

  // Asked for again, since `before` holds the state from ahead of the reservation. The listing is
  // checked first, so a reservation that was never recorded is reported as missing there and not
  // as free nights here.
  Calendar after;
  if (auto err = getHomeCalendar(givenAgent, found->ID, after)) return failed(result, std::move(err));
  // The same call as before the reservation with the opposite outcome wanted: if it still finds
  // the stay's dates, the visit fails as still present.
  if (containsDates(after, h.StartDate, h.EndDate)) {
    evidence::nightsStillFree(givenAgent.visit(), after, h.StartDate, h.EndDate);
    return failed(result, validationFailure(kStillPresentQualifier));
  }

  result.setTrue();
  return result;
}

}  // namespace bm
