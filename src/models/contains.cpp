/*
 * Searches decoded answers for a named home, activity or reservation, and checks a calendar for a
 * whole stay. The name searches are linear scans. containsDates builds on subDays, which gives the
 * number of nights, and lists those nights as text to match against the calendar's items.
 */
#include "models/contains.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "util/dates.h"

namespace bm {

// The pointer stays valid only while the list lives and its Homes are not changed.
const Home* containsHome(const HomeList& homeList, std::string_view homeName) {
  for (const Home& home : homeList.Homes)
    if (home.Name == homeName) return &home;
  return nullptr;
}

const Activity* containsActivity(const ActivityList& activityList, std::string_view activityName) {
  for (const Activity& activity : activityList.Activities)
    if (activity.Name == activityName) return &activity;
  return nullptr;
}

std::optional<std::string> containsReservation(const HomeReservations& reservations, std::string_view homeName,
                                               std::string_view startDate) {
  for (const HomeReservation& r : reservations.Reservations)
    if (r.StartDate == startDate && r.ReserveHome.Name == homeName) return std::string(r.ReserveID);
  return std::nullopt;
}

std::optional<std::string> containsReservation(const ActivityReservations& reservations,
                                               std::string_view activityName, std::string_view date) {
  for (const ActivityReservation& r : reservations.Reservations)
    if (r.Date == date && r.ReserveActivity.Name == activityName) return std::string(r.ReserveID);
  return std::nullopt;
}

int64_t subDays(std::string_view startDate, std::string_view endDate) {
  // The difference is a duration in nanoseconds, which saturates at about ±292 years.
  constexpr double kMaxSeconds = 9223372036.854775807;
  double seconds = static_cast<double>(string2Time(endDate) - string2Time(startDate));
  seconds = std::clamp(seconds, -kMaxSeconds, kMaxSeconds);
  // Truncates toward zero: 36 hours give 1 day, and -36 hours give -1. At the clamp the result is
  // 106751 days.
  return static_cast<int64_t>(std::trunc(seconds / 3600.0 / 24.0));
}

// The end date is not a night of the stay: from the 1st to the 4th, n is 3 and stay holds the 1st,
// 2nd and 3rd. When n is zero or negative, stay is empty and the answer is true.
bool containsDates(const Calendar& calendar, std::string_view startDate, std::string_view endDate) {
  const int64_t n = subDays(startDate, endDate);
  std::vector<std::string> stay;
  for (int64_t i = 0; i < n; ++i) {
    std::string date = addDays(startDate, i);
    if (date == endDate) break;
    stay.push_back(std::move(date));
  }
  std::size_t counter = 0;
  for (const CalendarDateItem& item : calendar.Items) {
    // Enough matches already; the remaining items cannot change the answer.
    if (counter >= stay.size()) break;
    if (item.Available && std::find(stay.begin(), stay.end(), item.Date) != stay.end()) ++counter;
  }
  return counter >= stay.size();
}

}  // namespace bm
