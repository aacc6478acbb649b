#pragma once
// The containment checks with which scenarios look for what they expect in an answer. Texts compare byte
// for byte; lists are scanned in order and the first match wins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/records.h"

namespace bm {

// The first home named `homeName`, inside the list (not a copy: scenarios keep the list), or nullptr.
const Home* containsHome(const HomeList& homeList, std::string_view homeName);
const Activity* containsActivity(const ActivityList& activityList, std::string_view activityName);

// The ReserveID of the first reservation of `homeName` starting on `startDate` (end date, people and the
// home's id are not compared).
std::optional<std::string> containsReservation(const HomeReservations& reservations, std::string_view homeName,
                                               std::string_view startDate);
// The ReserveID of the first reservation of `activityName` on `date`.
std::optional<std::string> containsReservation(const ActivityReservations& reservations,
                                               std::string_view activityName, std::string_view date);

// Whole days from startDate to endDate (negative when endDate is earlier).
int64_t subDays(std::string_view startDate, std::string_view endDate);

// True when the calendar marks every night from startDate up to endDate available. Matching available
// items are counted, not distinct dates, so a repeated available date counts twice.
bool containsDates(const Calendar& calendar, std::string_view startDate, std::string_view endDate);

}  // namespace bm
