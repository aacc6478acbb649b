#pragma once
// Activity search, photos, reservation and the user's activity reservations. Each returns the failure
// text or nullopt; a record is meant to be used only without a failure.
#include <cstdint>
#include <string_view>

#include "http/agent.h"
#include "models/records.h"
#include "util/result.h"

namespace bm {

// Empty criteria are not sent; the number of people always is, 0 included.
Failure searchActivities(http::HttpAgent& givenAgent, std::string_view location, std::string_view date,
                         int64_t numberOfPeople, ActivityList& activityList);
Failure searchActivitiesWithDate(http::HttpAgent& givenAgent, std::string_view date, int64_t numberOfPeople,
                                 ActivityList& activityList);
Failure searchActivitiesWithLocation(http::HttpAgent& givenAgent, std::string_view location, int64_t numberOfPeople,
                                     ActivityList& activityList);
Failure searchActivitiesWithLocationAndDate(http::HttpAgent& givenAgent, std::string_view location,
                                            std::string_view date, int64_t numberOfPeople,
                                            ActivityList& activityList);

Failure getActivityImage(http::HttpAgent& givenAgent, std::string_view target);

Failure reserveActivity(http::HttpAgent& givenAgent, const ReservingActivity& reservingActivity);

Failure searchReservedActivity(http::HttpAgent& givenAgent, std::string_view userID,
                               ActivityReservations& activityReservations);

}  // namespace bm
