#pragma once
// Home search, photos, reservation and the user's home reservations. Each returns the failure text or
// nullopt; a record is meant to be used only without a failure.
#include <cstdint>
#include <string_view>

#include "http/agent.h"
#include "models/records.h"
#include "util/result.h"

namespace bm {

// Criteria left empty (or 0 people) are not sent.
Failure searchHomes(http::HttpAgent& givenAgent, std::string_view location, std::string_view style,
                    std::string_view startDate, std::string_view endDate, int64_t numberOfPeople,
                    HomeList& homeList);
Failure searchHomesWithDate(http::HttpAgent& givenAgent, std::string_view startDate, std::string_view endDate,
                            int64_t numberOfPeople, HomeList& homeList);
Failure searchHomesWithLocation(http::HttpAgent& givenAgent, std::string_view location, int64_t numberOfPeople,
                                HomeList& homeList);
Failure searchHomesWithLocationAndDate(http::HttpAgent& givenAgent, std::string_view location,
                                       std::string_view startDate, std::string_view endDate, int64_t numberOfPeople,
                                       HomeList& homeList);
Failure searchHomesWithStyle(http::HttpAgent& givenAgent, std::string_view style, int64_t numberOfPeople,
                             HomeList& homeList);

// Fetches a photo target as the home record gives it; the bytes are not examined.
Failure getHomeImage(http::HttpAgent& givenAgent, std::string_view target);

Failure reserveHome(http::HttpAgent& givenAgent, const ReservingHome& reservingHome);

Failure searchReservedHome(http::HttpAgent& givenAgent, std::string_view userID, HomeReservations& homeReservations);

}  // namespace bm
