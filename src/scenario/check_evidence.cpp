/*
 * Puts a check that has already failed into words, as one text for what was expected and one for
 * what was found, and passes both to the visit. Each public function asks keepsSteps first and
 * returns when it is false, so no text is built for a visit that would not keep it. Missing
 * entries are explained by showing what the answer did hold, through listing, heldBy or nightsIn,
 * which stop after kListed entries. Entries that should be gone are explained by the first match
 * in the list.
 */
#include "scenario/check_evidence.h"

#include <string>

#include "models/contains.h"
#include "util/dates.h"

namespace bm::evidence {
namespace {

// Enough of a list to see what the target answered; the exhibit's body shows the rest.
constexpr std::size_t kListed = 20;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// "N things: a, b, ... and M more"
template <class Items, class Describe>
std::string listing(const Items& items, std::string_view noun, Describe describe) {
  // The count is that of the whole list, not of the entries shown. An empty list ends here, as in
  // "0 homes", without a colon.
  std::string out = std::to_string(items.size()) + " " + std::string(noun);
  if (items.empty()) return out;
  out += ": ";
  for (std::size_t i = 0; i < items.size() && i < kListed; ++i) {
    if (i) out += ", ";
    out += describe(items[i]);
  }
  // With 23 homes this reads "23 homes: ", twenty names, then " and 3 more"; with exactly 20 there
  // is no tail. The test also keeps the unsigned subtraction from wrapping on shorter lists.
  if (items.size() > kListed) out += " and " + std::to_string(items.size() - kListed) + " more";
  return out;
}

std::string reservationText(const HomeReservation& r) {
  return quoted(r.ReserveHome.Name) + " from " + std::string(r.StartDate) + " to " + std::string(r.EndDate) +
         " (id " + std::string(r.ReserveID) + ")";
}

// The id tells apart reservations that are equal in activity and date.
std::string reservationText(const ActivityReservation& r) {
  return quoted(r.ReserveActivity.Name) + " on " + std::string(r.Date) + " (id " + std::string(r.ReserveID) + ")";
}

// "the listing of user U held N reservations: ..."
template <class Reservations>
std::string heldBy(std::string_view userID, const Reservations& held) {
  // The generic lambda lets one template serve both kinds of listing: the element type selects the
  // reservationText overload, so both overloads must be declared above this point.
  return "the listing of user " + std::string(userID) + " held " +
         listing(held.Reservations, "reservations", [](const auto& r) { return reservationText(r); });
}

// Each night of the stay with what the calendar says of it.
std::string nightsIn(const Calendar& calendar, std::string_view startDate, std::string_view endDate) {
  std::string out;
  // The end date is the day of leaving and is not a night: a stay from the 1st to the 4th has n =
  // 3 and lists the 1st, 2nd and 3rd. A stay of more than 20 nights is cut at 20, without the tail
  // that listing adds.
  const int64_t n = subDays(startDate, endDate);
  for (int64_t i = 0; i < n && i < int64_t(kListed); ++i) {
    const std::string date = addDays(startDate, i);
    // Stays null when the calendar has no entry for the night, which is reported in different
    // words from an entry marked unavailable. Should a date occur twice, the first entry is used.
    const CalendarDateItem* item = nullptr;
    for (const CalendarDateItem& it : calendar.Items)
      if (it.Date == date) {
        item = &it;
        break;
      }
    if (!out.empty()) out += ", ";
    out += date + (item ? (item->Available ? " available" : " unavailable") : " not in the calendar");
  }
  // Each pass of the loop adds text, so an empty result means that n was 0 or less.
  return out.empty() ? "no night between the dates" : out;
}

// Takes the two texts by value and moves them on, so the strings the callers build are not copied
// again.
void note(trace::Visit& visit, std::string_view what, std::string expected, std::string found) {
  visit.checkFailed(std::string(what), std::move(expected), std::move(found));
}

}  // namespace

void homeMissing(trace::Visit& visit, std::string_view what, const HomeList& list, std::string_view homeName) {
  if (!visit.keepsSteps()) return;
  note(visit, what, "a home named " + quoted(homeName),
       "the answer listed " + listing(list.Homes, "homes", [](const Home& h) { return quoted(h.Name); }));
}

void homeStillOffered(trace::Visit& visit, const HomeList& list, std::string_view homeName, std::string_view startDate,
                      std::string_view endDate) {
  if (!visit.keepsSteps()) return;
  // Remains the answer if no entry equals the name exactly, so the exhibit has a text in either
  // case.
  std::string found = "the answer still listed it";
  for (std::size_t i = 0; i < list.Homes.size(); ++i)
    if (list.Homes[i].Name == homeName) {
      // Positions count from 1: index 2 in a list of 40 reads "at position 3 of 40".
      found = "home " + quoted(homeName) + " (id " + std::string(list.Homes[i].ID) + ") at position " +
              std::to_string(i + 1) + " of " + std::to_string(list.Homes.size());
      break;
    }
  note(visit, "the home reserved in this visit is no longer offered for its dates",
       "no home named " + quoted(homeName) + " (reserved from " + std::string(startDate) + " to " +
           std::string(endDate) + ")",
       std::move(found));
}

void nightsNotFree(trace::Visit& visit, const Calendar& calendar, std::string_view startDate,
                   std::string_view endDate) {
  if (!visit.keepsSteps()) return;
  note(visit, "the home's calendar offers the nights of the stay",
       "every night from " + std::string(startDate) + " up to " + std::string(endDate) + " available",
       nightsIn(calendar, startDate, endDate));
}

void nightsStillFree(trace::Visit& visit, const Calendar& calendar, std::string_view startDate,
                     std::string_view endDate) {
  if (!visit.keepsSteps()) return;
  // The opposite of what nightsNotFree expects: a single unavailable night in the stay is enough
  // to meet it. The night by night text shows which ones were still offered.
  note(visit, "the nights reserved in this visit are no longer available",
       "not every night from " + std::string(startDate) + " up to " + std::string(endDate) + " available",
       nightsIn(calendar, startDate, endDate));
}

// The underscore keeps the parameter from hiding the listing template above.
void reservationMissing(trace::Visit& visit, std::string_view what, const HomeReservations& listing_,
                        std::string_view userID, std::string_view homeName, std::string_view startDate) {
  if (!visit.keepsSteps()) return;
  note(visit, what, "a reservation of home " + quoted(homeName) + " starting " + std::string(startDate),
       heldBy(userID, listing_));
}

void reservationStillListed(trace::Visit& visit, const HomeReservations& listing_, std::string_view homeName,
                            std::string_view startDate) {
  if (!visit.keepsSteps()) return;
  std::string found = "the listing still held it";
  // Looks by home name and start date, the same pair scenario 14 gives to its own check, and takes
  // the id shown from the entry it finds.
  for (const HomeReservation& r : listing_.Reservations)
    if (r.ReserveHome.Name == homeName && r.StartDate == startDate) {
      found = "the listing still held " + reservationText(r);
      break;
    }
  note(visit, "the cancelled reservation is gone from the listing",
       "no reservation of home " + quoted(homeName) + " starting " + std::string(startDate), std::move(found));
}

void activityMissing(trace::Visit& visit, const ActivityList& list, std::string_view activityName) {
  if (!visit.keepsSteps()) return;
  note(visit, "the activity is in the search answer", "an activity named " + quoted(activityName),
       "the answer listed " +
           listing(list.Activities, "activities", [](const Activity& a) { return quoted(a.Name); }));
}

void reservationMissing(trace::Visit& visit, std::string_view what, const ActivityReservations& listing_,
                        std::string_view userID, std::string_view activityName, std::string_view date) {
  if (!visit.keepsSteps()) return;
  note(visit, what, "a reservation of activity " + quoted(activityName) + " on " + std::string(date),
       heldBy(userID, listing_));
}

void reservationStillListed(trace::Visit& visit, const ActivityReservations& listing_, std::string_view reserveID,
                            std::string_view activityName, std::string_view date) {
  if (!visit.keepsSteps()) return;
  std::string found = "the listing still held it";
  // Looks by id alone, since another reservation of the same activity and date may rightly remain.
  // Name and date appear only in the expected text, to help the reader.
  for (const ActivityReservation& r : listing_.Reservations)
    if (r.ReserveID == reserveID) {
      found = "the listing still held " + reservationText(r);
      break;
    }
  note(visit, "the cancelled reservation is gone from the listing",
       "no reservation with id " + std::string(reserveID) + " (activity " + quoted(activityName) + " on " +
           std::string(date) + ")",
       std::move(found));
}

}  // namespace bm::evidence
